#!/usr/bin/env bash
# Drives the real tavik binary through its plain console (stdin a pipe) and
# checks what it prints, the transcript and the settings file it writes back.
# Typewriter typos (a lower-case letter and a backspace) are removed before
# comparing, and every text a random draw can choose is allowed.
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=answer_lists.sh
source "$here/answer_lists.sh"
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start piped-e2e

# The data-set tool's own output is not compared; only the files it writes.
expect_equal() {  # name expected actual
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s' "$2") <(printf '%s' "$3") | cat -A | head -40 >&2
  fi
}

# check_line NAME TEXT LIST...: TEXT must be "TAVIK> " and one of the texts
# that the list function LIST (with its arguments) prints.
check_line() {
  local what=$1 line=$2
  shift 2
  [[ "$line" == "TAVIK> "* ]] && is_one_of "${line#TAVIK> }" < <("$@") ||
    fail "$what: '$line' is not one of $*"
}

today=$(date +%-m/%-d/%Y)
header_re='^\*\*\*Transcript of [0-9]{1,2}/[0-9]{1,2}/[0-9]{4}\.\.\. starting at [0-9]{1,2}:[0-9]{2}$'

# --- A scripted run: two conversations, the second ended by "bye" alone. ---
dir=$(fresh_dir run 0)
out=$(cd "$dir" && printf 'ann\n\nhello there\nbye now\nBob\nbye\n' | "$tavik" 2>"$work/run.err")
status=$?
expect_equal "exit status of a run ended by bye" 0 "$status"
[ -s "$work/run.err" ] && fail "stderr not empty: $(cat "$work/run.err")"
out=$(printf '%s\n' "$out" | untypo)
notice=$(printf '%s\n' \
  '                *************************************************' \
  '                *** Things you should know about Tavik:       ***' \
  '                *** 1. Tavik is not very smart.               ***' \
  '                *** 2. Tavik is confused by possessive nouns. ***' \
  '                *** 3. If Tavik says something bad, tell him! ***' \
  '                ***    Just type DO NOT SAY THAT.             ***' \
  '                *************************************************')
said() { printf '%s\n' "$out" | sed -n "${1}p"; }
check_line "greeting of Ann" "$(said 11)" intro_greetings Ann
check_line "opening remark to Ann" "$(said 12)" invitations
check_line "silence answer" "$(said 14)" silence_texts Ann
check_line "answer to hello there" "$(said 16)" greetings
check_line "answer to bye now" "$(said 18)" farewells Ann
check_line "greeting of Bob" "$(said 22)" intro_greetings Bob
check_line "opening remark to Bob" "$(said 23)" invitations
check_line "answer to bye" "$(said 25)" farewells Bob
expected=$(printf '%s\n' '  TAVIK v2.11' "$notice" \
  "TAVIK> Hello, I'm Tavik!  What's your name?" '> ann' "$(said 11)" "$(said 12)" \
  'ANN> ' "$(said 14)" 'ANN> hello there' "$(said 16)" 'ANN> bye now' "$(said 18)" \
  '  TAVIK v2.11' \
  "TAVIK> Hello, I'm Tavik!  What's your name?" '> Bob' "$(said 22)" "$(said 23)" \
  'BOB> bye' "$(said 25)")
expect_equal "screen of a scripted run" "$expected" "$out"

transcript=$(cat "$dir/TAVIK.TXT")
header() { printf '%s\r\n' "$transcript" | sed -n "${1}p" | tr -d '\r'; }
[[ "$(header 2)" =~ $header_re ]] || fail "transcript header: '$(header 2)'"
[[ "$(header 2)" == "***Transcript of $today... "* ]] || fail "transcript date: '$(header 2)'"
# "bye now" is learned as the reply to the greeting, and so stored and logged
# capitalised, unless the greeting was decorated (which marks it not to learn
# from); no silence answer is short enough to learn from.
bye_now='bye now'
[[ "$(said 16)" =~ \ (:\)|\;\)|:O)$ ]] || bye_now='Bye now'
expected=$(printf '%s\r\n' '' "$(header 2)" '***Talking to: Ann' "$(said 11)" "$(said 12)" \
  'ANN> ' "$(said 14)" 'ANN> hello there' "$(said 16)" "ANN> $bye_now" "$(said 18)" \
  '' "$(header 13)" '***Talking to: Bob' "$(said 22)" "$(said 23)" \
  'BOB> bye' "$(said 25)")
expect_equal "transcript" "$expected" "$transcript"
expect_equal "settings written back" "$(printf '0\r\n2\r\n10\r\n15\r\n1\r\n')" \
  "$(cat "$dir/pause.TVK")"

# --- The end of input counts as Esc: the run ends with status 0. ---
dir=$(fresh_dir eof 0)
out=$(cd "$dir" && printf 'Cy\nhi' | "$tavik")
expect_equal "exit status at end of input" 0 "$?"
out=$(printf '%s\n' "$out" | untypo)
said() { printf '%s\n' "$out" | tail -n "$1" | head -n 1; }
check_line "answer to hi" "$(said 3)" greetings
check_line "answer to the end of input" "$(said 1)" farewells Cy
expected=$(printf '%s\n' 'CY> hi' "$(said 3)" 'CY> BYE' "$(said 1)")
expect_equal "end of input gives BYE" "$expected" "$(printf '%s\n' "$out" | tail -n 4)"

# --- Control bytes never enter a line or reach the screen. ---
dir=$(fresh_dir controls 0)
printf 'Dee\nab\033[31mc\016d\n' | (cd "$dir" && "$tavik") >"$work/controls.out"
grep -q $'\033\\[31m' "$work/controls.out" && fail "an escape sequence from input reached stdout"
grep -q 'DEE> ab\[31mcd' "$dir/TAVIK.TXT" || fail "control bytes were not dropped from the line"

# --- A missing settings file: the error handler, then the defaults. ---
dir=$(fresh_dir nosettings 0)
rm "$dir/pause.TVK"
out=$(cd "$dir" && printf 'n\nEve\nbye\n' | "$tavik")
expect_equal "exit status without settings" 0 "$?"
out=$(printf '%s\n' "$out" | untypo)
said() { printf '%s\n' "$out" | tail -n "$1" | head -n 1; }
check_line "greeting of Eve" "$(said 4)" intro_greetings Eve
check_line "opening remark to Eve" "$(said 3)" invitations
check_line "answer to bye" "$(said 1)" farewells Eve
expected=$(printf '%s\n' '  TAVIK v2.11' "$notice" \
  'An error occurred when trying to process PAUSE.TVK' 'The file may be missing, or corrupt.' \
  'Would you like to create an initialized version of the file? (Y/N) n' \
  'TAVIK may not execute correctly.  It is suggested that you run INIT.EXE.' \
  "TAVIK> Hello, I'm Tavik!  What's your name?" '> Eve' "$(said 4)" "$(said 3)" 'EVE> bye' \
  "$(said 1)")
expect_equal "screen without settings" "$expected" "$out"
expect_equal "settings recreated with the defaults" "$(printf '50\r\n1\r\n10\r\n15\r\n1\r\n')" \
  "$(cat "$dir/pause.TVK")"

# --- A missing data file ends the program with its error number. ---
dir=$(fresh_dir notranscript 0)
rm "$dir/TAVIK.TXT"
(cd "$dir" && printf 'Fay\nhello\n' | "$tavik" >/dev/null 2>"$work/missing.err")
expect_equal "exit status for a missing transcript (ENOENT)" 2 "$?"
grep -q 'TAVIK.TXT' "$work/missing.err" || fail "error report does not name TAVIK.TXT"
grep -q 'tavik-init' "$work/missing.err" || fail "error report does not mention tavik-init"
[ "$(wc -l <"$work/missing.err")" -eq 1 ] || fail "error report is not one line"

# --- Options. ---
"$tavik" --help | grep -q 'Usage: tavik' || fail "--help"
"$tavik" --version | grep -q '^tavik ' || fail "--version"

e2e_finish "piped end-to-end checks passed"
