#!/usr/bin/env bash
# Stands in for tavik-init in an end-to-end script of the differential test
# (see both_stores_tavik.sh): tavik-init --forget NAME DIR and --release
# NAME DIR on a directory that has a database run on both, the directory
# form as asked (what the script sees) and then the same with --store on
# the directory's database. Both must give the same status and lines (the
# database named where the directory is) and leave the same files. A run
# the directory's lock refused is the directory's alone: a store has no
# such lock. Any other command is the real tavik-init's alone.
set -u
init=$BOTH_STORES_INIT
state=$BOTH_STORES_STATE
# shellcheck source=both_stores_lib.sh
source "$(dirname "$0")/both_stores_lib.sh"

alone() { exec "$init" "$@"; }

[ $# -eq 3 ] && { [ "$1" = --forget ] || [ "$1" = --release ]; } || alone "$@"
dir=$(cd "$3" 2>/dev/null && pwd) || alone "$@"
record=$(record_of "$dir")
[ -f "$record/url" ] || alone "$@"
url=$(cat "$record/url")
run=$(mktemp -d "$state/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
command="$1 $2"
differ() { printf '%s\n' "$dir (tavik-init $command): $*" >>"$state/differences.log"; }
catch_up

"$init" "$@" >"$run/file.out" 2>"$run/file.err"
file_status=$?
if grep -q "a tavik is using" "$run/file.err"; then
  cat "$run/file.out"
  cat "$run/file.err" >&2
  exit "$file_status"
fi
"$init" "$1" "$2" --store "$url" >"$run/store.out" 2>"$run/store.err"
store_status=$?
# The lines name the database where the directory form names DIR.
for stream in out err; do
  sed -E "s#database \"[^\"]*\" on [^:; ]*#$3#g" "$run/store.$stream" >"$run/store.$stream.named"
done
[ "$file_status" = "$store_status" ] || differ "exit status $file_status on the files, $store_status on the store"
same_output "$run/file.out" "$run/store.out.named" "stdout"
same_output "$run/file.err" "$run/store.err.named" "stderr"
compare_export "tavik-init $1 $2 $dir"

cat "$run/file.out"
cat "$run/file.err" >&2
exit "$file_status"
