#!/usr/bin/env bash
# tavik on a real terminal: a private tmux server runs the program in an 80x25
# pane, the test types into the pane and reads the screen back.
#
#   terminal_e2e.sh TAVIK TAVIK_INIT
#
# Exits 0 when every check passes, 1 on the first failure (with the screen),
# 77 when tmux is not installed.

set -u

if [[ $# -ne 2 ]]; then
  echo "usage: $0 TAVIK TAVIK_INIT" >&2
  exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi

tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=answer_lists.sh
source "$here/answer_lists.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-e2e.XXXXXX")
socket="tavik-e2e-$$-$RANDOM"
pane="e2e"

tm() { tmux -L "$socket" -f /dev/null "$@"; }

cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
# A session that lives as long as the test keeps the server up while the
# program's session is replaced: a server whose last session ends exits, and
# a session started at that moment fails with "server exited unexpectedly".
tm new-session -d -s keep "sleep 600" || { echo "tmux could not start" >&2; exit 1; }

screen() { tm capture-pane -p -N -t "$pane"; }
row() { screen | sed -n "${1}p"; }
trimmed_row() { row "$1" | sed 's/ *$//'; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  screen | cat -A >&2
  for f in "$work"/*/err.txt; do
    [[ -s $f ]] && { echo "--- $f:" >&2; cat "$f" >&2; }
  done
  exit 1
}

# until DESCRIPTION COMMAND...: runs COMMAND every 50 ms until it succeeds,
# for at most 10 seconds.
until_true() {
  local what=$1
  shift
  local i
  for ((i = 0; i < 200; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "timed out waiting for $what"
}

row_is() { [[ "$(trimmed_row "$1")" == "$2" ]]; }
# row_says ROW LIST...: the row is "TAVIK> " and one of the texts that the
# list function prints (trailing blanks do not show on the screen).
row_says() {
  local r=$1
  shift
  local text
  text=$(trimmed_row "$r")
  [[ "$text" == "TAVIK> "* ]] && is_one_of "${text#TAVIK> }" < <("$@" | sed 's/ *$//')
}
screen_has() { screen | grep -qF -- "$1"; }
exists() { [[ -e $1 ]]; }

# A fresh data set in $1 with instant typing and the notice not yet seen.
prepare() {
  mkdir -p "$1"
  "$tavik_init" "$1" >/dev/null || fail "tavik-init $1 failed"
  printf '0\r\n0\r\n10\r\n15\r\n0\r\n' >"$1/pause.TVK"
}

# Runs tavik in a shell in the pane, in data directory $1, with the
# environment settings that follow (NAME=VALUE). The shell records tavik's
# process id, the terminal mode before and after, and the exit status in that
# directory. After tavik it writes enough lines to scroll the whole screen,
# so that a scroll region left behind would keep the title row.
start() {
  local dir=$1
  shift
  cat >"$dir/run.sh" <<EOF
cd '$dir' || exit 1
stty -g >before.txt
env $* bash -c 'echo \$\$ >pid.txt; exec "\$0" 2>err.txt' '$tavik'
status=\$?
stty -g >after.txt
for i in \$(seq 1 30); do echo "shell line \$i"; done
echo "\$status" >status.txt
echo "EXIT:\$status"
exec sleep 600
EOF
  if tm has-session -t "$pane" 2>/dev/null; then
    tm kill-session -t "$pane"
  fi
  tm new-session -d -s "$pane" -x "${pane_columns:-80}" -y "${pane_rows:-25}" \
    "bash --norc --noprofile '$dir/run.sh'" || fail "tmux could not start"
}

type_line() {
  tm send-keys -t "$pane" -l -- "$1"
  tm send-keys -t "$pane" Enter
}

expect_mode_restored() {
  cmp -s "$1/before.txt" "$1/after.txt" ||
    fail "terminal mode not restored: $(cat "$1/before.txt") became $(cat "$1/after.txt")"
}

# After the program in $1 ended with status $2: the mode is the shell's again
# and the whole screen scrolls (the shell's lines pushed the title row out).
expect_terminal_given_back() {
  until_true "the shell after the program" screen_has "EXIT:$2"
  [[ "$(cat "$1/status.txt")" == "$2" ]] || fail "exit status $(cat "$1/status.txt"), not $2"
  expect_mode_restored "$1"
  [[ "$(trimmed_row 1)" == "shell line "* ]] ||
    fail "the scroll region was not reset: row 1 is '$(trimmed_row 1)'"
}

title="  TAVIK v2.11$(printf '%67s' '')"

title_row_ok() {
  [[ "$(row 1)" == "$title" ]] || return 1
  # Yellow (SGR 93) on blue (SGR 44), in whatever order and grouping tmux
  # writes the attributes in front of the first cell.
  local codes
  codes=$(tm capture-pane -p -e -t "$pane" | sed -n 1p |
    grep -oE $'^(\e\\[[0-9;]*m)+' | tr -c '0-9\n' ';')
  [[ ";$codes;" == *";93;"* && ";$codes;" == *";44;"* ]]
}

# ---------------------------------------------------------------------------
# A conversation, ended by Esc.

dir="$work/talk"
prepare "$dir"
start "$dir"

until_true "the name prompt" row_is 25 ">"
title_row_ok || fail "title row is not '  TAVIK v2.11' in yellow on blue"

# The notice box is drawn from screen row 9; the line end after the greeting
# has scrolled the window up one row since.
notice=(
  "*************************************************"
  "*** Things you should know about Tavik:       ***"
  "*** 1. Tavik is not very smart.               ***"
  "*** 2. Tavik is confused by possessive nouns. ***"
  "*** 3. If Tavik says something bad, tell him! ***"
  "***    Just type DO NOT SAY THAT.             ***"
  "*************************************************"
)
for i in "${!notice[@]}"; do
  r=$((8 + i))
  row_is "$r" "                ${notice[$i]}" || fail "notice line $((i + 1)) is not on row $r"
done
row_is 24 "TAVIK> Hello, I'm Tavik!  What's your name?" || fail "no greeting above the prompt"

type_line "ann"
until_true "the turn prompt" row_is 25 "ANN>"
row_is 22 "> ann" || fail "the name was not echoed"
row_says 23 intro_greetings Ann || fail "no greeting of Ann"
row_says 24 invitations || fail "no opening remark"

type_line "hello there"
until_true "an answer" row_says 24 greetings
row_is 23 "ANN> hello there" || fail "the line was not echoed"

type_line "do you like cheese"
until_true "an answer" row_says 24 do_you_texts
row_is 23 "ANN> do you like cheese" || fail "the line was not echoed"

type_line ""
silent_answer() {
  case "$(trimmed_row 24)" in
    "TAVIK> Your silence disturbs me, Ann." | \
      "TAVIK> Is there something you want to tell me, Ann?" | \
      "TAVIK> Is there something you're not telling me, Ann?" | \
      "TAVIK> I don't like this silent treatment...")
      row_is 23 "ANN>" && row_is 25 "ANN>"
      ;;
    *) return 1 ;;
  esac
}
until_true "an answer to the empty line" silent_answer

# Enough turns to scroll everything from the start out of the window.
for n in $(seq 1 12); do
  type_line "hi $n"
  until_true "the answer to line $n" row_is 23 "ANN> hi $n"
  until_true "the answer to line $n" row_says 24 greetings
done
screen_has "Things you should know" && fail "the window did not scroll"
title_row_ok || fail "the title row did not stay in place while the window scrolled"

# Editing: a typo taken back, then a line that wraps, erased back across the
# row end, then cleared with Esc.
tm send-keys -t "$pane" -l "fixx"
tm send-keys -t "$pane" BSpace
until_true "the edited echo" row_is 25 "ANN> fix"
tm send-keys -t "$pane" C-u
until_true "Ctrl-U clearing the line" row_is 25 "ANN>"
ws() { printf "%${1}s" '' | tr ' ' w; }
tm send-keys -t "$pane" -l "$(ws 76)"  # 75 fill the row after "ANN> ", 1 wraps
until_true "the wrapped echo" row_is 25 "w"
row_is 24 "ANN> $(ws 75)" || fail "the wrapped line does not start after the prompt"
tm send-keys -t "$pane" BSpace BSpace
until_true "erasing back across the row end" row_is 24 "ANN> $(ws 74)"
row_is 25 "" || fail "the wrapped part was not erased"
tm send-keys -t "$pane" Escape
until_true "Esc clearing the line" row_is 24 "ANN>"
type_line "hi after esc"
until_true "the answer after Esc" row_is 23 "ANN> hi after esc"
until_true "the answer after Esc" row_says 24 greetings

# Moving in the line and recalling earlier lines, with the keys tmux sends.
tm send-keys -t "$pane" -l "wrld"
tm send-keys -t "$pane" Left Left Left
tm send-keys -t "$pane" -l "o"
tm send-keys -t "$pane" Home
tm send-keys -t "$pane" -l "hello "
tm send-keys -t "$pane" End
tm send-keys -t "$pane" -l "!"
until_true "the line edited in its middle" row_is 25 "ANN> hello world!"
tm send-keys -t "$pane" Enter
until_true "the answer to the edited line" row_is 23 "ANN> hello world!"
tm send-keys -t "$pane" Up
until_true "the last line recalled" row_is 25 "ANN> hello world!"
tm send-keys -t "$pane" C-w BSpace
until_true "the recalled line edited" row_is 25 "ANN> hello"
tm send-keys -t "$pane" C-a DC C-e
tm send-keys -t "$pane" -l "p"
until_true "Delete and Ctrl-E" row_is 25 "ANN> ellop"
tm send-keys -t "$pane" Escape
until_true "Esc clearing the recalled line" row_is 25 "ANN>"

# Any key counts as the first key: after an arrow, Home or F5, Esc only
# clears, and Enter then gives the empty line, answered with a silence text.
for key in Up Home F5; do
  type_line "before $key"
  until_true "the answer before $key" row_is 23 "ANN> before $key"
  tm send-keys -t "$pane" "$key" Escape Enter
  until_true "the empty line after $key and Esc" silent_answer
done

# Ctrl-Z where no shell can continue the program (this pane's process group
# has no job control, it is orphaned): the stop cannot happen, and the
# terminal is raw again at once, the half-typed line shown after the prompt.
tm send-keys -t "$pane" -l "half"
until_true "the half-typed line" row_is 25 "ANN> half"
above_half=$(trimmed_row 24)
tm send-keys -t "$pane" C-z
# Giving the terminal back ended the row (it scrolled up); the screen is
# painted again as it was: the row above is the answer again.
shown_again() { row_is 25 "ANN> half" && ! row_is 24 "ANN> half" && row_is 24 "$above_half"; }
until_true "the prompt and line shown again after Ctrl-Z" shown_again
tm send-keys -t "$pane" -l "more"  # echoed by tavik, so raw mode is back
until_true "typing after Ctrl-Z" row_is 25 "ANN> halfmore"
tm send-keys -t "$pane" Enter
until_true "the answer after Ctrl-Z" row_is 23 "ANN> halfmore"
grep -q '^ANN> halfmore'$'\r''$' "$dir/TAVIK.TXT" || fail "the transcript does not hold the line as shown"

# SIGTSTP sent from outside, still without a shell to continue it: tavik gives
# the terminal back and stops all the same; SIGCONT takes the terminal again
# and shows the line once more.
tm send-keys -t "$pane" -l "half"
until_true "the half-typed line" row_is 25 "ANN> half"
pid=$(cat "$dir/pid.txt")
pane_tty=$(tm display-message -p -t "$pane" '#{pane_tty}')
kill -TSTP "$pid"
is_stopped() { [[ "$(ps -o stat= -p "$pid")" == T* ]]; }
until_true "tavik to stop on SIGTSTP" is_stopped
[[ "$(stty -F "$pane_tty" -g)" == "$(cat "$dir/before.txt")" ]] ||
  fail "terminal mode while stopped: $(stty -F "$pane_tty" -g), not $(cat "$dir/before.txt")"
kill -CONT "$pid"
is_raw() { stty -F "$pane_tty" -a | grep -q -- '-icanon'; }
until_true "raw mode after SIGCONT" is_raw
until_true "the line shown again after SIGCONT" row_is 25 "ANN> half"
type_line "way"
until_true "the answer after SIGCONT" row_is 23 "ANN> halfway"

# Esc alone at the prompt ends the program.
tm send-keys -t "$pane" Escape
until_true "the program to end" exists "$dir/status.txt"
expect_terminal_given_back "$dir" 0
[[ -s "$dir/err.txt" ]] && fail "unexpected error output: $(cat "$dir/err.txt")"

# ---------------------------------------------------------------------------
# The window narrowed and widened in the middle of a long line: the screen
# shows exactly the line being edited, the cursor where it belongs, and the
# keys act where the user sees them; the line received is the line shown.

dir="$work/resize"
prepare "$dir"
start "$dir"
until_true "the name prompt" row_is 25 ">"
type_line "ann"
until_true "the turn prompt" row_is 25 "ANN>"
cursor_at() { [[ "$(tm display-message -p -t "$pane" '#{cursor_x},#{cursor_y}')" == "$1" ]]; }
tm send-keys -t "$pane" -l "$(ws 72)"  # 77 columns with the prompt
until_true "the long line" row_is 25 "ANN> $(ws 72)"
tm resize-window -t "$pane" -x 50
narrowed() { row_is 24 "ANN> $(ws 45)" && row_is 25 "$(ws 27)" && cursor_at 27,24; }
until_true "the line at 50 columns" narrowed
tm send-keys -t "$pane" BSpace BSpace BSpace BSpace BSpace
tm send-keys -t "$pane" -l "xyz"
edited() { row_is 24 "ANN> $(ws 45)" && row_is 25 "$(ws 22)xyz" && cursor_at 25,24; }
until_true "Backspace and typing where the line is seen" edited
tm resize-window -t "$pane" -x 100
widened() { row_is 25 "ANN> $(ws 67)xyz" && cursor_at 75,24; }
until_true "the line at 100 columns" widened
tm resize-window -t "$pane" -x 30
tm send-keys -t "$pane" Left Left Left BSpace
tm send-keys -t "$pane" -l "-"
narrowest() {
  row_is 23 "ANN> $(ws 25)" && row_is 24 "$(ws 30)" && row_is 25 "$(ws 11)-xyz" && cursor_at 12,24
}
until_true "editing in the middle at 30 columns" narrowest
shown="$(trimmed_row 23)$(trimmed_row 24)$(trimmed_row 25)"
tm send-keys -t "$pane" Enter
until_true "the line received" grep -q "^ANN> " <(sed -n '6,$p' "$dir/TAVIK.TXT")
received=$(grep '^ANN> ' "$dir/TAVIK.TXT" | tail -n 1 | tr -d '\r')
[[ "$received" == "$shown" ]] || fail "the line received '$received' is not the line shown '$shown'"
[[ "$received" == "ANN> $(ws 66)-xyz" ]] || fail "the line received: '$received'"
tm send-keys -t "$pane" Escape
until_true "the program to end" exists "$dir/status.txt"

# ---------------------------------------------------------------------------
# A narrow and tall terminal: Tavik's lines end rows at blanks rather than in
# a word, and the conversation starts on the last row; made 80 by 25, the
# screen is painted again at that size, the prompt on its last row.

dir="$work/narrow"
prepare "$dir"
pane_columns=30 pane_rows=40 start "$dir"
until_true "the name prompt on the last of 40 rows" row_is 40 ">"
row_is 38 "TAVIK> Hello, I'm Tavik!" || fail "the greeting's first row at 30 columns"
row_is 39 "What's your name?" || fail "the greeting's second row at 30 columns"
type_line "ann"
until_true "the turn prompt" row_is 40 "ANN>"
words_whole() {
  # Every row of Tavik's that ends before the last column ends a word: the
  # next row starts with the next word (no row starts with a blank).
  local r
  for ((r = 2; r <= 40; r++)); do
    [[ "$(row "$r")" == " "[!\ ]* ]] && return 1
  done
  return 0
}
words_whole || fail "a row starts with a blank"
tm resize-window -t "$pane" -x 80 -y 25
painted_again() {
  row_is 1 "  TAVIK v2.11" && row_is 25 "ANN>" && screen_has "What's your name?" &&
    [[ "$(tm display-message -p -t "$pane" '#{cursor_x},#{cursor_y}')" == "5,24" ]]
}
until_true "the screen painted again at 80 by 25" painted_again
type_line "hello"
answered_at_the_bottom() { row_is 23 "ANN> hello" && row_is 25 "ANN>"; }
until_true "the window scrolling at its new last row" answered_at_the_bottom
tm send-keys -t "$pane" Escape
until_true "the program to end" exists "$dir/status.txt"

# ---------------------------------------------------------------------------
# The terminal's conventions. NO_COLOR (not empty): the same screen, without
# a colour attribute anywhere; NO_COLOR empty counts as unset.

no_colour_anywhere() { ! tm capture-pane -p -e -t "$pane" | grep -qE $'\e\\[[0-9;]*(3[0-9]|4[0-9]|9[0-7]|10[0-7])[;m]'; }
dir="$work/no_colour"
prepare "$dir"
start "$dir" NO_COLOR=1
until_true "the name prompt" row_is 25 ">"
[[ "$(trimmed_row 1)" == "  TAVIK v2.11" ]] || fail "NO_COLOR: the title row is '$(row 1)'"
row_is 24 "TAVIK> Hello, I'm Tavik!  What's your name?" || fail "NO_COLOR: no greeting"
type_line "ann"
until_true "the turn prompt" row_is 25 "ANN>"
no_colour_anywhere || fail "NO_COLOR: colour attributes on the screen"
tm send-keys -t "$pane" Escape
until_true "the program to end" exists "$dir/status.txt"

dir="$work/no_colour_empty"
prepare "$dir"
start "$dir" NO_COLOR=
until_true "the name prompt" row_is 25 ">"
title_row_ok || fail "NO_COLOR empty: the title row is not in colour"
tm send-keys -t "$pane" Escape
until_true "the program to end" exists "$dir/status.txt"

# TERM=dumb, and a terminal without cursor addressing (a terminfo entry made
# here): plain mode as on a pipe, the terminal's own line editing (cooked
# mode), no escape sequences.
mkdir -p "$work/terminfo"
printf 'teletype|a printing terminal,\n\tam, cols#80, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n' \
  >"$work/teletype.src"
kinds=dumb
if command -v tic >/dev/null; then
  tic -o "$work/terminfo" "$work/teletype.src" || fail "tic could not compile the teletype entry"
  kinds="dumb teletype"
fi
for kind in $kinds; do
  dir="$work/plain_$kind"
  prepare "$dir"
  start "$dir" TERM=$kind TERMINFO="$work/terminfo"
  until_true "the name prompt ($kind)" screen_has "TAVIK> Hello, I'm Tavik!  What's your name?"
  is_cooked() { stty -F "$(tm display-message -p -t "$pane" '#{pane_tty}')" -a | grep -qw icanon; }
  is_cooked || fail "TERM=$kind: the terminal is not in its own (cooked) mode"
  [[ "$(row 1)" == "  TAVIK v2.11" ]] || fail "TERM=$kind: the first row is '$(row 1)'"
  type_line "ann"
  until_true "the turn prompt ($kind)" screen_has "ANN> "
  no_colour_anywhere || fail "TERM=$kind: colour attributes on the screen"
  type_line "bye"
  until_true "the program to end ($kind)" exists "$dir/status.txt"
  expect_terminal_given_back "$dir" 0
done

# ---------------------------------------------------------------------------
# A data file missing: the program reports it and exits with its error number.

dir="$work/missing"
prepare "$dir"
rm "$dir/TAVIK.TXT"
start "$dir"

until_true "the name prompt" row_is 25 ">"
type_line "ann"  # the transcript is opened once the name is in
until_true "the program to end" exists "$dir/status.txt"
grep -qF "TAVIK.TXT" "$dir/err.txt" || fail "error report does not name TAVIK.TXT: $(cat "$dir/err.txt")"
expect_terminal_given_back "$dir" 2  # ENOENT

# ---------------------------------------------------------------------------
# Killed by a signal at the turn prompt: the terminal is given back first, and
# the signal still ends the program (the shell sees 128 + its number).

for signal in INT TERM HUP ABRT; do
  dir="$work/signal-$signal"
  prepare "$dir"
  start "$dir"
  until_true "the name prompt" row_is 25 ">"
  type_line "ann"
  until_true "the turn prompt" row_is 25 "ANN>"
  kill -s "$signal" "$(cat "$dir/pid.txt")"
  until_true "the program to end by SIG$signal" exists "$dir/status.txt"
  expect_terminal_given_back "$dir" $((128 + $(kill -l "$signal")))
done

# ---------------------------------------------------------------------------
# Ctrl-Z and fg in an interactive shell: stopped with the terminal given back,
# then the prompt and the half-typed line are shown again, and the line read
# is what the screen shows.

dir="$work/stop"
prepare "$dir"
tm kill-session -t "$pane" 2>/dev/null
tm new-session -d -s "$pane" -x 80 -y 25 "env PS1='$ ' bash --norc --noprofile -i" ||
  fail "tmux could not start"
until_true "the shell prompt" screen_has '$'
tm send-keys -t "$pane" -l "cd '$dir' && stty -g >before.txt && '$tavik' 2>err.txt"
tm send-keys -t "$pane" Enter
until_true "the name prompt" row_is 25 ">"
type_line "ann"
until_true "the turn prompt" row_is 25 "ANN>"
tm send-keys -t "$pane" -l "half"
until_true "the half-typed line" row_is 25 "ANN> half"
tm send-keys -t "$pane" C-z
until_true "the job to stop" screen_has "Stopped"
# Written aside, then renamed: the file appears only once it is whole.
tm send-keys -t "$pane" -l "stty -g >stopped.tmp && mv stopped.tmp stopped.txt"
tm send-keys -t "$pane" Enter
until_true "the mode while stopped" exists "$dir/stopped.txt"
cmp -s "$dir/before.txt" "$dir/stopped.txt" ||
  fail "terminal mode while stopped: $(cat "$dir/before.txt") became $(cat "$dir/stopped.txt")"
tm send-keys -t "$pane" -l "fg"
tm send-keys -t "$pane" Enter
until_true "the prompt and line shown again after fg" row_is 25 "ANN> half"
type_line "after"
until_true "the line after fg" row_is 23 "ANN> halfafter"
grep -q '^ANN> halfafter'$'\r''$' "$dir/TAVIK.TXT" || fail "the transcript does not hold the line as shown"
tm send-keys -t "$pane" Escape
until_true "the shell after the program" row_is 25 '$'
tm send-keys -t "$pane" -l "echo EXIT:\$?; stty -g >after.tmp && mv after.tmp after.txt"
tm send-keys -t "$pane" Enter
until_true "the exit status" screen_has "EXIT:0"
until_true "the mode after the program" exists "$dir/after.txt"
expect_mode_restored "$dir"

echo "PASS"
exit 0
