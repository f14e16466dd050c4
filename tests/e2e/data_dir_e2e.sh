#!/usr/bin/env bash
# The data directory as a whole: one tavik per directory (while one runs, a
# second started in the same directory says so on stderr and exits with
# status 1, touching nothing), and data files that are not regular files.
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start data-dir-e2e
dir=$(fresh_dir data)

# The first tavik waits at the name prompt for as long as the test needs.
hold_dir "$dir" first

before=$(find "$dir" -printf "%p %s %T@\n" | sort)
(cd "$dir" && printf 'Bo\nbye\n' | timeout 10 "$tavik" >"$work/second.out" 2>"$work/second.err")
status=$?
[ "$status" -eq 1 ] || fail "status of the second tavik: $status"
[ "$(cat "$work/second.err")" = "tavik: another tavik is using this directory" ] ||
  fail "message of the second tavik: $(cat -A "$work/second.err")"
[ -s "$work/second.out" ] && fail "the second tavik wrote to stdout: $(cat "$work/second.out")"
after=$(find "$dir" -printf "%p %s %T@\n" | sort)
[ "$before" = "$after" ] || { fail "the second tavik changed the data directory"; diff <(echo "$before") <(echo "$after") >&2; }

# The first one goes on undisturbed and ends normally, releasing the lock.
printf 'Ann\nbye\n' >&3
exec 3>&-
wait "$holder"
status=$?
holder=
[ "$status" -eq 0 ] || fail "status of the first tavik: $status ($(cat "$work/first.err"))"
grep -q '^ANN> bye' "$work/first.out" || fail "the first tavik's conversation"

(cd "$dir" && printf 'Cy\nbye\n' | timeout 10 "$tavik" >/dev/null 2>"$work/third.err")
status=$?
[ "$status" -eq 0 ] || fail "a tavik after the first ended: status $status ($(cat "$work/third.err"))"

# --- A data file that never ends or never opens is an error at once. ---
for kind in zero fifo; do
  dir="$work/$kind"
  "$tavik_init" "$dir" >/dev/null || fail "tavik-init $kind"
  rm "$dir/people.TVK"
  if [ "$kind" = zero ]; then ln -s /dev/zero "$dir/people.TVK"; else mkfifo "$dir/people.TVK"; fi
  (cd "$dir" && printf 'Ann\nhello\nbye\n' | timeout 20 "$tavik" >/dev/null 2>"$work/$kind.err")
  status=$?
  [ "$status" -eq 22 ] || fail "status with people.TVK a $kind: $status (22, EINVAL, expected)"
  [ "$(cat "$work/$kind.err")" = "tavik: error 22 on read of people.TVK (not a regular file)" ] ||
    fail "report with people.TVK a $kind: $(cat "$work/$kind.err")"
done

# --- A journal that is a symbolic link is not followed: it is reported as
# what it is, and the file it points to is left alone. ---
dir=$(fresh_dir journal_link)
echo keep >"$work/elsewhere"
ln -s "$work/elsewhere" "$dir/.tavik-journal"
(cd "$dir" && printf 'Ann\nbye\n' | timeout 20 "$tavik" >/dev/null 2>"$work/journal.err")
status=$?
[ "$status" -eq 22 ] || fail "status with a linked journal: $status (22, EINVAL, expected)"
[ "$(cat "$work/journal.err")" = "tavik: error 22 on read of .tavik-journal (not a regular file)" ] ||
  fail "report with a linked journal: $(cat "$work/journal.err")"
[ "$(cat "$work/elsewhere")" = keep ] || fail "the linked journal's target changed"

e2e_finish "data directory end-to-end checks passed"
