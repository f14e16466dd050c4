#!/usr/bin/env bash
# tavik-init --forget through the real binaries: Ann tells Tavik about Bob,
# Bob tells it something, Bob is greeted with what Ann said; after
# `tavik-init --forget BOB` the fact files and people.TVK hold only what the
# others told, the same greeting no longer mentions it, and --check is
# clean. Refused while a tavik uses the directory; an unknown name changes
# nothing.
# Usage: forget_e2e.sh TAVIK TAVIK_INIT
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start forget-e2e
dir=$(fresh_dir data)

# converse INPUT [SEED]: one run of tavik in the data directory.
converse() {
  local seeding=()
  [ $# -ge 2 ] && seeding=(--seed "$2")
  # shellcheck disable=SC2059
  printf "$1" | timeout 30 "$tavik" -C "$dir" "${seeding[@]}" >"$work/out.log" 2>&1 ||
    fail "tavik exited with $? on: $1"
}
# The opening remark of the last conversation in the transcript.
last_remark() {
  tr -d '\r' <"$dir/TAVIK.TXT" | grep -a '^TAVIK> ' | tail -n 2 | head -n 1
}
listing() { find "$dir" -printf "%p %s %T@\n" | sort; }

converse 'Ann\nbob is nice\nbye\n'
converse 'Bob\nmy cat is fat\nbye\n'
converse 'Cid\nann is kind\nbye\n'

# A seed with which Bob hears what Ann told.
told=$(printf 'TAVIK> Ann told me that you are nice \b!')
seed=
for s in $(seq 1 30); do
  converse 'Bob\nbye\n' "$s"
  if [ "$(last_remark)" = "$told" ]; then
    seed=$s
    break
  fi
done
[ -n "$seed" ] || fail "Bob never heard what Ann told, seeds 1 to 30"

# While a tavik holds the directory, nothing is forgotten.
hold_dir "$dir" holder
before=$(listing)
err=$("$tavik_init" --forget Bob "$dir" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "--forget beside a running tavik exited $status"
[ "$err" = "tavik-init: a tavik is using $dir; nothing changed (stop it first)" ] ||
  fail "message beside a running tavik: '$err'"
[ "$before" = "$(listing)" ] || fail "--forget beside a running tavik changed the directory"
printf 'Dan\nbye\n' >&3
exec 3>&-
wait "$holder"
holder=

out=$("$tavik_init" --forget BOB "$dir")
status=$?
[ "$status" -eq 0 ] || fail "--forget BOB exited $status"
expected="tavik-init: removed 1 fact told by 'BOB'
tavik-init: removed 1 fact about 'BOB' told by others
tavik-init: removed 1 name from people.TVK"
[ "$out" = "$expected" ] || fail "--forget BOB said: '$out'"
expect_bytes is1.TVK 'ann \r\n' "Cid's fact alone"
expect_bytes is2.TVK 'kind \r\n' "Cid's fact alone"
expect_bytes is3.TVK 'Cid\r\n' "Cid's fact alone"
expect_bytes people.TVK 'Ann\r\nCid\r\nDan\r\n' "Bob's name gone"
out=$("$tavik_init" --check "$dir")
[ "$out" = "tavik-init: checked $dir: 0 faults, 0 notes" ] || fail "--check after --forget: '$out'"

# The same greeting now has nothing to repeat.
if [ -n "$seed" ]; then
  converse 'Bob\nbye\n' "$seed"
  [ "$(last_remark)" = "TAVIK> Let's talk about whatever is on your mind..." ] ||
    fail "Bob's greeting after --forget: '$(last_remark)'"
fi

# Bob came back and was learned again; a name nobody gave changes nothing.
before=$(listing)
err=$("$tavik_init" --forget Eve "$dir" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "--forget of an unknown name exited $status"
[ "$err" = "tavik-init: nobody called 'Eve' in $dir: no fact told by or about them, not in people.TVK, no claim; nothing changed" ] ||
  fail "message for an unknown name: '$err'"
[ "$before" = "$(listing)" ] || fail "--forget of an unknown name changed the directory"

"$tavik_init" --forget >/dev/null 2>&1
[ $? -eq 2 ] || fail "--forget without a name is a usage error"
"$tavik_init" --help | grep -q -- '--forget NAME' || fail "--help does not describe --forget"

e2e_finish "tavik-init --forget end-to-end checks passed"
