#!/usr/bin/env bash
# The memory home: tavik and tavik-init started where no data file is use
# $XDG_DATA_HOME/tavik or ~/.local/share/tavik, made with the initial data set
# on first use (said once on stderr); a directory holding any data file, or
# one named with -C, is used as before, and no lock file is left in a
# directory that tavik refuses.
#
#   home_e2e.sh TAVIK TAVIK_INIT
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start home-e2e
mkdir "$work/empty" "$HOME"
memory=$HOME/.local/share/tavik

# Runs tavik piped in $work/empty with the lines given; status in $status,
# output in $work/out, stderr in $work/err.
talk() {
  (cd "$work/empty" && printf '%s\n' "$@" | "$tavik" >"$work/out" 2>"$work/err")
  status=$?
}

# --- First use: the home is made, said once; the second run remembers. ---
talk Ann 'my dog is big' bye
[ "$status" -eq 0 ] || fail "first run: exit status $status: $(cat "$work/err")"
[ "$(cat "$work/err")" = "tavik: a new memory was made in $memory" ] ||
  fail "first run: stderr: $(cat -A "$work/err")"
for f in br sr nouns sent is1 is2 is3 pause people ad; do
  [ -f "$memory/$f.TVK" ] || fail "the home lacks $f.TVK"
done
grep -q '^ANN> my dog is big' "$memory/TAVIK.TXT" || fail "the home's transcript lacks the turn"
[ "$(stat -c %a "$memory")" = 700 ] || fail "the home's mode is $(stat -c %a "$memory"), not 700"
[ -z "$(ls -A "$work/empty")" ] || fail "files appeared where tavik started: $(ls -A "$work/empty")"
instant_typing() { printf '0\r\n0\r\n10\r\n15\r\n1\r\n' >"$1/pause.TVK"; }
instant_typing "$memory"
talk Bob 'what is my dog' bye
[ "$status" -eq 0 ] || fail "second run: exit status $status"
[ -s "$work/err" ] && fail "second run: stderr: $(cat "$work/err")"
untypo <"$work/out" | grep -qi '^TAVIK> .*big' ||
  fail "second run: the fact told in the first is not known: $(grep '^TAVIK>' "$work/out" | cat -A)"

# A relative trace file stays where tavik was started.
(cd "$work/empty" && printf 'Cy\nbye\n' | "$tavik" --trace turns.log >/dev/null 2>&1)
[ -s "$work/empty/turns.log" ] || fail "--trace with the home: no trace where tavik started"
[ -e "$memory/turns.log" ] && fail "--trace with the home: the trace went into the home"
rm -f "$work/empty/turns.log"

# --- XDG_DATA_HOME, when absolute, holds the home; a relative one is ignored
# (tavik-init, which types nothing, follows the same rule). ---
(cd "$work/empty" && XDG_DATA_HOME="$work/xdg/" "$tavik_init" >/dev/null) || fail "tavik-init with XDG_DATA_HOME"
instant_typing "$work/xdg/tavik"
(cd "$work/empty" && printf 'Di\nbye\n' | XDG_DATA_HOME="$work/xdg/" "$tavik" >/dev/null 2>"$work/err")
[ -s "$work/err" ] && fail "XDG_DATA_HOME: stderr: $(cat "$work/err")"
grep -q '^DI> bye' "$work/xdg/tavik/TAVIK.TXT" || fail "XDG_DATA_HOME: the home was not used"
(cd "$work/empty" && printf 'Ed\nbye\n' | XDG_DATA_HOME=xdg "$tavik" >/dev/null 2>"$work/err")
grep -q '^ED> bye' "$memory/TAVIK.TXT" || fail "a relative XDG_DATA_HOME was not ignored"
[ -e "$work/empty/xdg" ] && fail "a relative XDG_DATA_HOME was used"

# --- A directory with any data file, or named with -C, is used as before:
# the missing files are reported, and no lock file is left behind. ---
before=$(find "$HOME" -printf '%p %s %T@\n' | sort)
mkdir "$work/some" "$work/named"
instant_typing "$work/some"
(cd "$work/some" && printf 'Ann\nbye\n' | "$tavik" >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 2 ] || fail "a directory with one data file: exit status $status, not 2 (ENOENT)"
grep -q '^tavik: error 2 on open of people.TVK' "$work/err" ||
  fail "a directory with one data file: $(cat "$work/err")"
[ "$(ls -A "$work/some")" = pause.TVK ] || fail "left behind in a refused directory: $(ls -A "$work/some")"
(cd "$work/empty" && "$tavik" -C "$work/named" </dev/null >/dev/null 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "-C an empty directory: exit status $status, not 2 (ENOENT)"
[ -z "$(ls -A "$work/named")" ] || fail "left behind in a refused -C directory: $(ls -A "$work/named")"
[ "$before" = "$(find "$HOME" -printf '%p %s %T@\n' | sort)" ] ||
  fail "the home changed while another directory was used"

# --- tavik-init follows the same rule; --check looks at the home. ---
export HOME=$work/home2
mkdir "$HOME"
out=$(cd "$work/empty" && "$tavik_init")
[ "$?" -eq 0 ] || fail "tavik-init without DIR: exit status $?"
grep -qx "tavik-init: created $HOME/.local/share/tavik/pause.TVK" <<<"$out" ||
  fail "tavik-init without DIR: $out"
[ "$(stat -c %a "$HOME/.local/share/tavik")" = 700 ] || fail "tavik-init's home is not private"
instant_typing "$HOME/.local/share/tavik"
out=$(cd "$work/empty" && "$tavik_init" --check)
[ "$out" = "tavik-init: checked $HOME/.local/share/tavik: 0 faults, 0 notes" ] ||
  fail "--check without DIR: $out"
(cd "$work/empty" && printf 'Flo\nbye\n' | "$tavik" >/dev/null 2>"$work/err")
[ -s "$work/err" ] && fail "tavik after tavik-init made the home: $(cat "$work/err")"
grep -q '^FLO> bye' "$HOME/.local/share/tavik/TAVIK.TXT" || fail "tavik did not use tavik-init's home"
out=$(cd "$work/some" && "$tavik_init")
grep -qx "tavik-init: created ./people.TVK" <<<"$out" || fail "tavik-init in a directory with a data file: $out"

# --- No home to be had. ---
err=$(cd "$work/empty" && env -u HOME -u XDG_DATA_HOME "$tavik" </dev/null 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "no HOME: exit status $status"
[ "$(wc -l <<<"$err")" -eq 1 ] && grep -q 'HOME' <<<"$err" && grep -q -- '-C DIR' <<<"$err" ||
  fail "no HOME: '$err'"
touch "$work/a-file"
err=$(cd "$work/empty" && HOME=$work/a-file "$tavik" </dev/null 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "a home that cannot be made: exit status $status"
[ "$err" = "tavik: cannot create directory $work/a-file: Not a directory" ] ||
  fail "a home that cannot be made: '$err'"
[ -z "$(ls -A "$work/empty")" ] || fail "files appeared where tavik started: $(ls -A "$work/empty")"

e2e_finish "memory home end-to-end checks passed"
