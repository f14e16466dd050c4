#!/usr/bin/env bash
# Drives the real tavik binary through its plain console (stdin a pipe) and
# checks what it prints, the transcript and the settings file it writes back.
# Typewriter typos (a lower-case letter and a backspace) are removed before
# comparing, and every text a random draw can choose is allowed.
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The data-set tool's own output is not compared; only the files it writes.
fresh_dir() {
  local dir="$work/$1"
  "$tavik_init" "$dir" >/dev/null || fail "tavik-init $dir"
  printf '0\r\n0\r\n10\r\n15\r\n0\r\n' >"$dir/pause.TVK"
  echo "$dir"
}

untypo() { sed 's/[a-z]\x08//g'; }

expect_equal() {  # name expected actual
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s' "$2") <(printf '%s' "$3") | cat -A | head -40 >&2
  fi
}

silence_re='^TAVIK> (Your silence disturbs me, Ann\.|Is there something you want to tell me, Ann\?|Is there something you'"'"'re not telling me, Ann\?|I don'"'"'t like this silent treatment\.\.\.)$'

# --- A scripted run: two conversations, the second ended by "bye" alone. ---
dir=$(fresh_dir run)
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
silence_line=$(printf '%s\n' "$out" | sed -n 12p)
[[ "$silence_line" =~ $silence_re ]] || fail "silence answer: '$silence_line'"
expected=$(printf '%s\n' '  TAVIK v2.11' "$notice" \
  "TAVIK> Hello, I'm Tavik!  What's your name?" '> ann' 'ANN> ' "$silence_line" \
  'ANN> hello there' 'TAVIK> <NO RESPONSE GENERATED>' \
  'ANN> bye now' 'TAVIK> <NO RESPONSE GENERATED>' \
  '  TAVIK v2.11' \
  "TAVIK> Hello, I'm Tavik!  What's your name?" '> Bob' \
  'BOB> bye' 'TAVIK> <NO RESPONSE GENERATED>')
expect_equal "screen of a scripted run" "$expected" "$out"

transcript=$(cat "$dir/TAVIK.TXT")
expected=$(printf '%s\r\n' 'ANN> ' "${silence_line}" 'ANN> hello there' \
  'TAVIK> <NO RESPONSE GENERATED>' 'ANN> bye now' 'TAVIK> <NO RESPONSE GENERATED>' \
  'BOB> bye' 'TAVIK> <NO RESPONSE GENERATED>')
expect_equal "transcript" "$expected" "$transcript"
expect_equal "settings written back" "$(printf '0\r\n2\r\n10\r\n15\r\n1\r\n')" \
  "$(cat "$dir/pause.TVK")"

# --- The end of input counts as Esc: the run ends with status 0. ---
dir=$(fresh_dir eof)
out=$(cd "$dir" && printf 'Cy\nhi' | "$tavik")
expect_equal "exit status at end of input" 0 "$?"
tail=$(printf '%s\n' "$out" | untypo | tail -n 5)
expected=$(printf '%s\n' '> Cy' 'CY> hi' 'TAVIK> <NO RESPONSE GENERATED>' 'CY> BYE' \
  'TAVIK> <NO RESPONSE GENERATED>')
expect_equal "end of input gives BYE" "$expected" "$tail"

# --- Control bytes never enter a line or reach the screen. ---
dir=$(fresh_dir controls)
printf 'Dee\nab\033[31mc\016d\n' | (cd "$dir" && "$tavik") >"$work/controls.out"
grep -q $'\033\\[31m' "$work/controls.out" && fail "an escape sequence from input reached stdout"
grep -q 'DEE> ab\[31mcd' "$dir/TAVIK.TXT" || fail "control bytes were not dropped from the line"

# --- A missing settings file: the error handler, then the defaults. ---
dir=$(fresh_dir nosettings)
rm "$dir/pause.TVK"
out=$(cd "$dir" && printf 'n\nEve\nbye\n' | "$tavik")
expect_equal "exit status without settings" 0 "$?"
out=$(printf '%s\n' "$out" | untypo)
expected=$(printf '%s\n' '  TAVIK v2.11' "$notice" \
  'An error occurred when trying to process PAUSE.TVK' 'The file may be missing, or corrupt.' \
  'Would you like to create an initialized version of the file? (Y/N) n' \
  'TAVIK may not execute correctly.  It is suggested that you run INIT.EXE.' \
  "TAVIK> Hello, I'm Tavik!  What's your name?" '> Eve' 'EVE> bye' \
  'TAVIK> <NO RESPONSE GENERATED>')
expect_equal "screen without settings" "$expected" "$out"
expect_equal "settings recreated with the defaults" "$(printf '50\r\n1\r\n10\r\n15\r\n1\r\n')" \
  "$(cat "$dir/pause.TVK")"

# --- A missing data file ends the program with its error number. ---
dir=$(fresh_dir notranscript)
rm "$dir/TAVIK.TXT"
(cd "$dir" && printf 'Fay\nhello\n' | "$tavik" >/dev/null 2>"$work/missing.err")
expect_equal "exit status for a missing transcript (ENOENT)" 2 "$?"
grep -q 'TAVIK.TXT' "$work/missing.err" || fail "error report does not name TAVIK.TXT"
grep -q 'tavik-init' "$work/missing.err" || fail "error report does not mention tavik-init"
[ "$(wc -l <"$work/missing.err")" -eq 1 ] || fail "error report is not one line"

# --- Options. ---
"$tavik" --help | grep -q 'Usage: tavik' || fail "--help"
"$tavik" --version | grep -q '^tavik ' || fail "--version"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "piped end-to-end checks passed"
