#!/usr/bin/env bash
# Stands in for tavik in an end-to-end script, so that the script's seeded
# conversations are held on both stores: each run with --seed in plain mode
# (input from a file or a pipe) on a data directory runs twice at once, as
# asked on that directory (the file store; its screen, status and files are
# what the script sees) and with --store on a database of its own. Then the
# two must agree: the same stdout and stderr bytes and exit status, and the
# database's export the same data files byte for byte (the transcript's
# header times masked: the two runs may straddle a minute). Any other run is
# the real tavik's alone.
#
# A directory's database is made ready at its first seeded run with
# tavik-init --store URL and, when the directory holds more than the initial
# data set, tavik-init --import; and again by --import whenever the script
# changed the directory's files between two seeded runs (a hand edit, a
# tavik-init --forget, a run of the file store alone).
#
# Environment: BOTH_STORES_TAVIK, BOTH_STORES_INIT (the real programs),
# BOTH_STORES_NEW_DB (a program printing a new database's URL),
# BOTH_STORES_STATE (a directory: each data directory's database and files,
# the differences found in differences.log, one line per compared run in
# compared.log).
set -u
real=$BOTH_STORES_TAVIK
init=$BOTH_STORES_INIT
state=$BOTH_STORES_STATE
# shellcheck source=both_stores_lib.sh
source "$(dirname "$0")/both_stores_lib.sh"

alone() { exec "$real" "$@"; }

# What the run asks for: one -C, --seed, --trace; anything else is not
# compared.
chdir="" seed="" trace=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    -C) [ -z "$chdir" ] || alone "$@"; chdir=${args[++i]-} ;;
    --seed) seed=${args[++i]-} ;;
    --seed=*) seed=${args[i]#--seed=} ;;
    --trace) trace=${args[++i]-} ;;
    *) alone "$@" ;;
  esac
done
# BOTH_STORES_ADD_SEED=1: a run without a seed gets one (for a script whose
# checks take any answer from its list), the same on both stores.
if [ -z "$seed" ] && [ "${BOTH_STORES_ADD_SEED-}" = 1 ] && [ ! -t 0 ]; then
  seed=$((1 + $(wc -l 2>/dev/null <"$state/compared.log" || echo 0)))
  set -- "$@" --seed "$seed"
fi
[ -n "$seed" ] && [ ! -t 0 ] || alone "$@"
if [ -n "$chdir" ]; then
  dir=$(cd "$chdir" 2>/dev/null && pwd) || alone "$@"
else
  dir=$(pwd)
fi
# Only a whole data set: a missing file (the memory home's first run, or a
# file fault a store cannot have) is the file store's alone.
for name in "${data_files[@]}"; do
  [ "$name" = .tavik-names ] || [ -f "$dir/$name" ] || alone "$@"
done

record=$(record_of "$dir")
run=$(mktemp -d "$state/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
differ() { printf '%s\n' "$dir (seed $seed, run $(basename "$run")): $*" >>"$state/differences.log"; }

# The directory's database, made ready for what the directory holds.
if [ -f "$record/url" ]; then
  url=$(cat "$record/url")
  catch_up
else
  mkdir -p "$record"
  url=$("$BOTH_STORES_NEW_DB") || { differ "no database: $url"; alone "$@"; }
  echo "$url" >"$record/url"
  "$init" --store "$url" >"$run/init.log" 2>&1 || differ "tavik-init --store failed: $(cat "$run/init.log")"
  "$init" --export "$url" "$run/ready" >/dev/null 2>&1
  if ! same_files "$dir" "$run/ready" >/dev/null; then
    "$init" --import "$dir" "$url" >"$run/import.log" 2>&1 ||
      differ "tavik-init --import failed: $(cat "$run/import.log")"
  fi
fi

cat >"$run/in"
store_args=(--store "$url" --seed "$seed")
[ -n "$trace" ] && store_args+=(--trace "$run/store.trace")
"$real" "$@" <"$run/in" >"$run/file.out" 2>"$run/file.err" &
file_pid=$!
(cd "$run" && exec "$real" "${store_args[@]}" <"$run/in" >"$run/store.out" 2>"$run/store.err") &
store_pid=$!
wait "$file_pid"
file_status=$?
wait "$store_pid"
store_status=$?

[ "$file_status" = "$store_status" ] || differ "exit status $file_status on the files, $store_status on the store"
same_output "$run/file.out" "$run/store.out" "the screen"
same_output "$run/file.err" "$run/store.err" "stderr"
compare_export "tavik $dir seed $seed"

cat "$run/file.out"
cat "$run/file.err" >&2
exit "$file_status"
