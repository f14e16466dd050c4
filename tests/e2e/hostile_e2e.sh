#!/usr/bin/env bash
# Hostile input: what a user types and what a hand-edited data directory
# holds. No crash, no hang, no sanitizer report, memory bounded (peak RSS
# under 64 MiB, with the sanitizers' own share), and the files keep what
# tavik keeps.
#
#   hostile_e2e.sh TAVIK TAVIK_INIT TAVIK_MEASURE
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
measure=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start hostile
max_rss_kb=65536
run_as=()
# A fixed seed: whether a memory is rewritten (and so cut to what tavik
# keeps) depends on the answers drawn, which must not change between runs.
seed=1

# run CASE DIR INPUT [SECONDS]: runs tavik in DIR with stdin from the file
# INPUT; sets $status, leaves stdout in DIR.out and stderr in DIR.err. Fails
# on a time-out, a signal, a sanitizer report or peak memory over the bound.
run() {
  local case=$1 dir=$2 input=$3 seconds=${4:-60} report rss
  (cd "$dir" && "${run_as[@]}" "$measure" "$seconds" "$dir.measure" "$tavik" --seed "$seed" <"$input" >"$dir.out" 2>"$dir.err")
  report=$(cat "$dir.measure")
  rss=${report##*rss_kb }
  status=-1
  case $report in
    timeout*) fail "$case: no end within $seconds s" ;;
    memory*) fail "$case: killed at 1 GiB of resident memory" ;;
    status*)
      status=${report#status }
      status=${status%% *}
      ;;
  esac
  [ "$status" -ge 128 ] && fail "$case: killed by signal $((status - 128))"
  grep -qE 'Sanitizer|runtime error|terminate called' "$dir.err" &&
    fail "$case: sanitizer or abort report: $(head -c 600 "$dir.err")"
  [ "$rss" -le "$max_rss_kb" ] || fail "$case: peak memory $rss KiB, more than $max_rss_kb KiB"
}

expect_clean_exit() {  # CASE DIR
  [ "$status" -eq -1 ] && return  # the run itself failed
  [ "$status" -eq 0 ] || fail "$1: exit status $status: $(head -c 300 "$2.err")"
  [ -s "$2.err" ] && fail "$1: stderr: $(head -c 300 "$2.err")"
}

# No byte of an escape sequence, C0 control (but the line end, and the
# backspace of a typo) or C1 control reaches the output or a file.
controls='[\x00-\x07\x09-\x1f\x7f]|\xc2[\x80-\x9f]'
expect_safe_output() {  # CASE FILE
  if LC_ALL=C sed 's/\r$//' "$2" | LC_ALL=C grep -qP "$controls"; then
    fail "$1: a control character reached the output: $(LC_ALL=C sed 's/\r$//' "$2" |
      LC_ALL=C grep -naP "$controls" | head -n 2 | cat -A)"
  fi
}

# Lines of FILE in DIR, each at most BYTES long (not counting CR LF), and
# their number at most LINES.
expect_kept() {  # CASE DIR FILE LINES BYTES
  local lines longest
  lines=$(wc -l <"$2/$3")
  longest=$(tr -d '\r' <"$2/$3" | awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }')
  [ "$lines" -le "$4" ] || fail "$1: $3 has $lines lines, tavik keeps $4"
  [ "$longest" -le "$5" ] || fail "$1: $3 has a line of $longest bytes, tavik keeps $5"
}

# Every memory file of DIR within what tavik keeps of it.
expect_memories_kept() {  # CASE DIR
  expect_kept "$1" "$2" nouns.TVK 49 20
  expect_kept "$1" "$2" sent.TVK 100 80
  expect_kept "$1" "$2" people.TVK 11 20
  expect_kept "$1" "$2" br.TVK 50 80
  expect_kept "$1" "$2" sr.TVK 100 80
}

# ---------------------------------------------------------------- input ---

# A line of 100 000 bytes: cut to the 126 characters a line holds.
dir=$(fresh_dir long-line)
{ printf 'Ann\n'; head -c 100000 /dev/zero | tr '\0' a; printf '\nbye\n'; } >"$work/long-line.in"
run "100 000-byte line" "$dir" "$work/long-line.in"
expect_clean_exit "100 000-byte line" "$dir"
line=$(grep -a '^ANN> aaa' "$dir/TAVIK.TXT" | tr -d '\r')
[ "${#line}" -eq $((5 + 126)) ] || fail "100 000-byte line: logged with ${#line} characters"

# 100 MB without a line end: bounded memory, and the end of input ends the run.
dir=$(fresh_dir endless-line)
{ printf 'Ann\n'; head -c 100000000 /dev/zero | tr '\0' b; } >"$work/endless.in"
run "100 MB without a line end" "$dir" "$work/endless.in" 60
expect_clean_exit "100 MB without a line end" "$dir"
rm -f "$work/endless.in"

# NUL bytes, invalid UTF-8, C0 and C1 controls, escape sequences, a lone CR.
dir=$(fresh_dir controls)
{
  printf 'A\000nn\n'
  printf 'nul\000in the middle\n'
  printf 'bad \377\376 utf8 \300\257 and a cut \342\202\n'
  printf 'c1 \302\233 31m and \302\205 next\n'
  printf 'esc \033[2J\033]0;title\007 \033[31mred\n'
  printf 'tab\there bell\007 del\177\n'
  printf 'lone\rcr\n'
  printf '\r\n'
  printf 'the \033[1mcat\033[0m is \033]2;x\007nice\n'
  printf 'bye\n'
} >"$work/controls.in"
run "control input" "$dir" "$work/controls.in"
expect_clean_exit "control input" "$dir"
expect_safe_output "control input" "$dir.out"
for f in TAVIK.TXT br.TVK sr.TVK nouns.TVK sent.TVK is1.TVK is2.TVK is3.TVK people.TVK; do
  expect_safe_output "control input, $f" "$dir/$f"
done
"$tavik_init" --check "$dir" | grep -q '^fault\|control characters' &&
  fail "control input: the checker finds: $("$tavik_init" --check "$dir")"

# A name of 200 characters: the first 20 are the name.
dir=$(fresh_dir long-name)
name=$(printf 'n%.0s' $(seq 1 200))
printf '%s\nhello\nbye\n' "$name" >"$work/long-name.in"
run "200-character name" "$dir" "$work/long-name.in"
expect_clean_exit "200-character name" "$dir"
[ "$(tr -d '\r' <"$dir/people.TVK")" = "N$(printf 'n%.0s' $(seq 1 19))" ] ||
  fail "200-character name: people.TVK holds $(head -c 100 "$dir/people.TVK")"
grep -q "^NNNNNNNNNNNNNNNNNNNN> hello" "$dir.out" || fail "200-character name: prompt"

# ----------------------------------------------------------- data files ---

# A conversation that reads and writes every memory.
conversation() {
  printf 'Ann\nhello there\nmy dog is big\nI saw the elephant in the zoo\nDo you know Bob\nbye\n'
}
conversation >"$work/conversation.in"
memories=(br.TVK sr.TVK nouns.TVK sent.TVK is1.TVK is2.TVK is3.TVK people.TVK)

# Binary junk in every memory file.
dir=$(fresh_dir junk)
for _ in $(seq 1 200); do
  printf 'x\000\001\033[31m\377\376\302\233\r\r\n\342\200\256\n'
done >"$work/junk.bytes"
for f in "${memories[@]}"; do cp "$work/junk.bytes" "$dir/$f"; done
run "binary junk" "$dir" "$work/conversation.in"
expect_clean_exit "binary junk" "$dir"
expect_safe_output "binary junk" "$dir.out"
"$tavik_init" --check "$dir" | grep -q '^fault' && fail "binary junk: $("$tavik_init" --check "$dir")"

# Lines of 1 MiB in every memory file (and ad.TVK).
dir=$(fresh_dir huge-lines)
mib=$(head -c 1048576 /dev/zero | tr '\0' q)
for f in "${memories[@]}"; do printf 'first\r\n%s\r\nlast\r\n' "$mib" >"$dir/$f"; done
printf 'BIG\r\n%s\r\nRED\r\n' "$mib" >"$dir/ad.TVK"
run "1 MiB lines" "$dir" "$work/conversation.in"
expect_clean_exit "1 MiB lines" "$dir"
expect_memories_kept "1 MiB lines" "$dir"

# No final line end: the next line is not glued to the last one.
dir=$(fresh_dir no-final-end)
printf 'cat' >"$dir/nouns.TVK"
printf 'my cat ' >"$dir/is1.TVK"
printf 'small ' >"$dir/is2.TVK"
printf 'Bob' >"$dir/is3.TVK"
printf 'Bob' >"$dir/people.TVK"
run "no final line end" "$dir" "$work/conversation.in"
expect_clean_exit "no final line end" "$dir"
head -c 5 "$dir/nouns.TVK" | cmp -s - <(printf 'cat\r\n') || fail "no final line end: nouns.TVK: $(cat -A "$dir/nouns.TVK")"
[ "$(head -n 2 "$dir/is3.TVK" | tr -d '\r')" = $'Bob\nAnn' ] || fail "no final line end: is3.TVK: $(cat -A "$dir/is3.TVK")"
[ "$(head -n 2 "$dir/people.TVK" | tr -d '\r')" = $'Bob\nAnn' ] || fail "no final line end: people.TVK"

# CR-only line ends: one long line, cut to what the reader keeps.
dir=$(fresh_dir cr-only)
printf 'cow\rpig\rhen\rfox\rowl\rbat\r' >"$dir/nouns.TVK"
run "CR-only line ends" "$dir" "$work/conversation.in"
expect_clean_exit "CR-only line ends" "$dir"
[ "$(head -n 1 "$dir/nouns.TVK")" = $'cow\rpig\rhen\rfox\rowl\r\r' ] ||
  fail "CR-only line ends: nouns.TVK starts $(head -n 1 "$dir/nouns.TVK" | cat -A)"

# 10 000 lines where tavik keeps 11, 49 or 50.
dir=$(fresh_dir ten-thousand)
for f in "${memories[@]}"; do seq -f 'entry%g' 1 10000 | sed 's/$/\r/' >"$dir/$f"; done
run "10 000 lines" "$dir" "$work/conversation.in"
expect_clean_exit "10 000 lines" "$dir"
expect_memories_kept "10 000 lines" "$dir"

# A file that never ends: an error report, not an endless read. Run as a
# user other than root where possible, so that no fault can write to the
# device itself.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
  setpriv --reuid=65534 --regid=65534 --clear-groups "$tavik" --version >/dev/null 2>&1 &&
  setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$measure"; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
fi
for f in "${memories[@]}" ad.TVK pause.TVK; do
  dir=$(fresh_dir "zero-$f")
  rm "$dir/$f"
  ln -s /dev/zero "$dir/$f"
  chmod 777 "$dir" && chmod 666 "$dir"/* 2>/dev/null
  touch "$dir.out" "$dir.err" "$dir.measure" && chmod 666 "$dir.out" "$dir.err" "$dir.measure"
  printf 'n\n' | cat - "$work/conversation.in" >"$work/zero.in"
  run_as=("${as_user[@]}")
  run "$f linked to /dev/zero" "$dir" "$work/zero.in" 20
  run_as=()
  if [ "$status" -ne -1 ] && { [ "$f" != pause.TVK ] || [ "$status" -ne 0 ]; }; then
    [ "$status" -gt 0 ] && [ "$status" -lt 128 ] || fail "$f linked to /dev/zero: exit status $status"
    grep -q "$f" "$dir.err" || fail "$f linked to /dev/zero: report does not name it: $(head -c 300 "$dir.err")"
  fi
done

# A directory named temp or init.dat.
dir=$(fresh_dir temp-dir)
mkdir "$dir/temp"
run "a directory named temp" "$dir" "$work/conversation.in"
if [ "$status" -ne 0 ]; then
  grep -q 'temp' "$dir.err" || fail "a directory named temp: exit $status, report: $(cat "$dir.err")"
fi
dir=$(fresh_dir init-dir)
mkdir "$dir/init.dat"
rm "$dir/pause.TVK"
printf 'y\nAnn\nbye\n' >"$work/init-dir.in"
run "a directory named init.dat" "$dir" "$work/init-dir.in"
[ "$status" -eq 1 ] || fail "a directory named init.dat: exit status $status, expected 1"
grep -q 'An error occurred while trying to initialize file.' "$dir.out" ||
  fail "a directory named init.dat: no initialisation error"
[ -d "$dir/init.dat" ] || fail "a directory named init.dat: removed"

# Settings: junk, negative and 16-bit-overflowing values.
settings_case() {  # NAME CONTENT EXPECTED_AFTER [ERROR]
  local dir
  dir=$(fresh_dir "settings-$1")
  printf -- "$2" >"$dir/pause.TVK"
  printf 'n\nAnn\nbye\n' >"$work/settings.in"
  run "settings $1" "$dir" "$work/settings.in" 120
  expect_clean_exit "settings $1" "$dir"
  if [ -n "${4:-}" ]; then
    grep -q 'An error occurred when trying to process PAUSE.TVK' "$dir.out" ||
      fail "settings $1: no error report"
  else
    grep -q 'An error occurred' "$dir.out" && fail "settings $1: reported as an error"
  fi
  [ "$(cat "$dir/pause.TVK")" = "$(printf -- "$3")" ] ||
    fail "settings $1: written back as $(cat -A "$dir/pause.TVK")"
}
settings_case negative '-32768\r\n32767\r\n-1\r\n99\r\n7\r\n' '-32768\r\n32767\r\n-1\r\n99\r\n1\r\n'
settings_case junk '\000\377junk\033[2J\r\n' '50\r\n1\r\n10\r\n15\r\n1\r\n' error
settings_case overflow '0\r\n70000\r\n10\r\n15\r\n1\r\n' '0\r\n1\r\n10\r\n15\r\n1\r\n' error
settings_case overflow-negative '0\r\n0\r\n-32769\r\n15\r\n1\r\n' '0\r\n1\r\n10\r\n15\r\n1\r\n' error

e2e_finish "hostile input checks passed"
