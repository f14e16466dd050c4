#!/usr/bin/env bash
# The program entry through the real binary: command-line options, the
# standard descriptors, cut-off output and hostile input lengths.
#
#   program_e2e.sh TAVIK TAVIK_INIT
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=answer_lists.sh
source "$here/answer_lists.sh"
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start program-e2e

# A fresh data set in $work/$1 with instant typing and the notice not seen yet.
# Two runs a minute boundary apart could differ in a clock phrase; start a
# pair of runs early enough in the minute.
wait_for_early_minute() {
  while [ "$(date +%S)" -ge 50 ]; do sleep 1; done
}

# --- --seed N: the same seed and input give the same screen and files. ---
conversation=$'Ann\n\n\nmy dog is big\nhello there\n\nbye now\nBob\n\nbye\n'
seeded_run() {  # name seed
  local dir
  dir=$(fresh_dir "$1" 0)
  (cd "$dir" && printf '%s' "$conversation" | "$tavik" --seed "$2" >"$work/$1.out" 2>&1)
  echo "$?" >"$work/$1.status"
}
wait_for_early_minute
seeded_run seed_a 12345
seeded_run seed_b 12345
seeded_run seed_c 54321
for run in seed_a seed_b seed_c; do
  [ "$(cat "$work/$run.status")" = 0 ] || fail "$run: exit status $(cat "$work/$run.status")"
done
cmp -s "$work/seed_a.out" "$work/seed_b.out" || {
  fail "the same seed gave different screens"
  diff "$work/seed_a.out" "$work/seed_b.out" | cat -A | head -20 >&2
}
for file in "$work/seed_a"/*; do
  name=$(basename "$file")
  cmp -s "$file" "$work/seed_b/$name" || fail "the same seed gave a different $name"
done
[ "$(ls "$work/seed_a")" = "$(ls "$work/seed_b")" ] || fail "the same seed left different files"
cmp -s "$work/seed_a.out" "$work/seed_c.out" && fail "another seed gave the very same screen"
grep -q -- '--seed N' <("$tavik" --help) || fail "--help does not name --seed"
for bad in -1 abc 1x 18446744073709551616 ''; do
  "$tavik" --seed "$bad" </dev/null >/dev/null 2>"$work/bad_seed.err"
  status=$?
  [ "$status" = 2 ] || fail "--seed '$bad': exit status $status, not 2"
  grep -q -- '--seed' "$work/bad_seed.err" || fail "--seed '$bad': no message naming --seed"
done
"$tavik" --seed </dev/null >/dev/null 2>&1
[ "$?" = 2 ] || fail "--seed without a value is not a usage error"
(cd "$(fresh_dir seed_eq 0)" && printf 'Ann\nbye\n' | "$tavik" --seed=7 >/dev/null 2>&1)
[ "$?" = 0 ] || fail "--seed=7 is not accepted"

# --- -C DIR runs in DIR; a DIR that cannot be entered is a usage error. ---
dir=$(fresh_dir elsewhere 0)
mkdir "$work/cwd"
(cd "$work/cwd" && printf 'Ann\nhello\nbye\n' | "$tavik" -C "$dir" >/dev/null 2>"$work/c.err")
status=$?
[ "$status" = 0 ] || fail "-C DIR: exit status $status"
grep -q 'ANN> hello' "$dir/TAVIK.TXT" || fail "-C DIR: the transcript in DIR did not get the line"
[ -z "$(ls -A "$work/cwd")" ] || fail "-C DIR: files appeared in the directory tavik was started in"
(cd "$work" && printf 'Bob\nbye\n' | "$tavik" -C elsewhere -C . >/dev/null 2>&1) ||
  fail "-C relative, twice: exit status $?"
grep -q 'BOB> bye' "$dir/TAVIK.TXT" || fail "-C twice: not run in the second, relative DIR"
(cd "$work" && printf 'Cy\nbye\n' | "$tavik" -Celsewhere >/dev/null 2>&1) || fail "-CDIR: exit status $?"
grep -q 'CY> bye' "$dir/TAVIK.TXT" || fail "-CDIR: not run in DIR"
touch "$work/plain_file"
for bad in "$work/missing" "$work/plain_file"; do
  out=$("$tavik" -C "$bad" </dev/null 2>"$work/c.err")
  status=$?
  [ "$status" = 2 ] || fail "-C $bad: exit status $status, not 2"
  [ -z "$out" ] || fail "-C $bad: wrote to stdout"
  [ "$(wc -l <"$work/c.err")" = 1 ] || fail "-C $bad: the report is not one line: $(cat "$work/c.err")"
  grep -qF "$bad" "$work/c.err" || fail "-C $bad: the report does not name the directory"
done
grep -q -- '-C DIR' <("$tavik" --help) || fail "--help does not name -C"

# --- Unknown options are usage errors: what was wrong and where the help is,
# not the whole help; words that are not options are not errors. ---
while IFS='|' read -r bad message; do
  out=$("$tavik" "$bad" </dev/null 2>"$work/usage.err")
  status=$?
  [ "$status" = 2 ] || fail "'$bad': exit status $status, not 2"
  [ -z "$out" ] || fail "'$bad': wrote to stdout"
  [ "$(cat "$work/usage.err")" = "tavik: $message"$'\n'"Try 'tavik --help'." ] ||
    fail "'$bad': stderr: $(cat "$work/usage.err")"
done <<'EOF'
-x|unknown option '-x'
--bogus|unknown option '--bogus'
-|unknown option '-'
--help=1|--help takes no value
--seedling|unknown option '--seedling'
-C|-C needs a value (DIR)
EOF
dir=$(fresh_dir words 0)
(cd "$dir" && printf 'Dee\nbye\n' | "$tavik" hello world -- -x >/dev/null 2>"$work/words.err")
[ "$?" = 0 ] || fail "words that are not options: exit status $?"
[ -s "$work/words.err" ] && fail "words that are not options: $(cat "$work/words.err")"

# --- The input ends at the settings error's question: its line is ended. ---
dir=$(fresh_dir eof_question 0)
rm "$dir/pause.TVK"
out=$(cd "$dir" && "$tavik" </dev/null 2>&1)
question='Would you like to create an initialized version of the file? (Y/N) '
after=$(printf '%s\n' "$out" | grep -F -x -A1 -- "$question" | sed -n 2p)
[ "$after" = 'TAVIK may not execute correctly.  It is suggested that you run INIT.EXE.' ] ||
  fail "the line after the question at the end of input: '$after'"

# --- Closed standard descriptors are opened on /dev/null first. ---
dir=$(fresh_dir closed_stdout 0)
(cd "$dir" && printf 'Ann\nhello\nbye\n' | "$tavik" >&- 2>"$work/closed.err")
status=$?
[ "$status" = 0 ] || fail "stdout closed: exit status $status"
[ -s "$work/closed.err" ] && fail "stdout closed: $(cat "$work/closed.err")"
# The transcript holds the introduction's five lines and the two turns, the
# answers as the lists allow.
mapfile -t logged < <(tr -d '\r' <"$dir/TAVIK.TXT")
transcript_ok() {
  [ "${#logged[@]}" = 9 ] && [ "${logged[2]}" = '***Talking to: Ann' ] &&
    [ "${logged[5]}" = 'ANN> hello' ] && [ "${logged[7]}" = 'ANN> bye' ] &&
    [[ "${logged[3]}${logged[4]}${logged[6]}${logged[8]}" == TAVIK\>\ *TAVIK\>\ *TAVIK\>\ *TAVIK\>\ * ]] &&
    is_one_of "${logged[3]#TAVIK> }" < <(intro_greetings Ann) &&
    is_one_of "${logged[4]#TAVIK> }" < <(invitations) &&
    is_one_of "${logged[6]#TAVIK> }" < <(greetings) &&
    is_one_of "${logged[8]#TAVIK> }" < <(farewells Ann)
}
transcript_ok || {
  fail "stdout closed: the transcript holds more than the conversation"
  cat -A "$dir/TAVIK.TXT" | head -20 >&2
}
for file in "$dir"/*.TVK; do
  grep -q 'TAVIK v2.11' "$file" && fail "stdout closed: screen output in $(basename "$file")"
done
dir=$(fresh_dir closed_stdin 0)
(cd "$dir" && "$tavik" <&- >"$work/closed_stdin.out" 2>&1)
status=$?
[ "$status" = 0 ] || fail "stdin closed: exit status $status (the end of input should end the run)"
grep -q '^> BYE$' "$work/closed_stdin.out" || fail "stdin closed: the name prompt did not get BYE"

# --- Output cut off: no SIGPIPE; the run ends as at the end of input. ---
# Far more output than a pipe holds, so that tavik writes after head is gone.
dir=$(fresh_dir cut_off 0)
{
  printf 'Ann\n'
  for i in $(seq 1 4000); do printf 'hello there number %d\n' "$i"; done
} >"$work/many_lines.txt"
(cd "$dir" && "$tavik" <"$work/many_lines.txt" 2>"$work/cut.err" | head -c 300 >/dev/null
  echo "${PIPESTATUS[0]}" >"$work/cut.status")
status=$(cat "$work/cut.status")
[ "$status" = 0 ] || fail "output cut off: exit status $status (141 is SIGPIPE)"
[ -s "$work/cut.err" ] && fail "output cut off: $(cat "$work/cut.err")"
[ "$(sed -n 5p "$dir/pause.TVK")" = $'1\r' ] || fail "output cut off: the settings were not written back"
# Depending on when head goes, the name or a later line is the BYE.
grep -q '^[A-Z]*> BYE'$'\r''$' "$dir/TAVIK.TXT" ||
  fail "output cut off: the run did not end as at the end of input"
logged=$(grep -c 'hello there number' "$dir/TAVIK.TXT")
[ "$logged" -lt 4000 ] || fail "output cut off: all $logged lines were still read"

# --- A failing standard output is a failure, a closed one the quiet end. ---
# /dev/full fails every write with ENOSPC: one line naming standard output,
# the error's number as the exit status, the data files still sound.
dir=$(fresh_dir full_stdout 0)
(cd "$dir" && printf 'Ann\nhello\nbye\n' | "$tavik" >/dev/full 2>"$work/full.err")
status=$?
[ "$status" = 28 ] || fail "stdout full: exit status $status, not 28 (ENOSPC)"
[ "$(cat "$work/full.err")" = "tavik: error 28 on write of standard output (No space left on device)" ] ||
  fail "stdout full: report '$(cat "$work/full.err")'"
"$tavik_init" --check "$dir" >"$work/full.check" || {
  fail "stdout full: tavik-init --check finds a fault"
  cat "$work/full.check" >&2
}

e2e_finish "program end-to-end checks passed"
