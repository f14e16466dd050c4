# What the end-to-end scripts share: a scratch folder removed at exit,
# failures counted and summed up at the end, and fresh data directories.
#
#   source "$(dirname "$0")/e2e_lib.sh"
#   e2e_start NAME           $work: a new folder, removed at exit (after the
#                            script's own before_cleanup, when it has one);
#                            HOME is $work/home (not made) and XDG_DATA_HOME
#                            unset, so that a tavik that looks for its memory
#                            home never reaches the user's
#   fail MESSAGE...          reports and counts a failure; the script goes on
#   fresh_dir NAME [NOTICE]  prints the path of a new data directory
#                            $work/NAME with instant typing; NOTICE is the
#                            settings' notice flag (1, seen, unless given)
#   expect_bytes FILE FORMAT WHAT
#                            $dir/FILE holds exactly printf FORMAT
#   hold_dir DIR NAME        starts $tavik in DIR waiting at the name prompt
#                            (holding the directory's lock) on input from a
#                            FIFO open as descriptor 3; the script writes its
#                            lines to 3 and closes it (exec 3>&-). Output in
#                            $work/NAME.out and NAME.err, pid in $holder,
#                            which the cleanup kills while it is set.
#   e2e_finish MESSAGE       exits 1 with the count of failures, or prints
#                            MESSAGE
# The script sets $tavik_init before calling fresh_dir.

failures=0
work=""
holder=""

e2e_start() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-$1.XXXXXX")
  export HOME="$work/home"
  unset XDG_DATA_HOME
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  if declare -F before_cleanup >/dev/null; then before_cleanup; fi
  if [ -n "$holder" ]; then
    exec 3>&- 2>/dev/null
    kill "$holder" 2>/dev/null
  fi
  if [ -n "$work" ]; then
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work"
  fi
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Removes the typewriter's typos (a lower-case letter and a backspace) from
# what tavik typed.
untypo() { sed 's/[a-z]\x08//g'; }

fresh_dir() {
  local dir="$work/$1"
  "$tavik_init" "$dir" >/dev/null || fail "tavik-init $dir"
  printf '0\r\n0\r\n10\r\n15\r\n%s\r\n' "${2:-1}" >"$dir/pause.TVK"
  echo "$dir"
}

hold_dir() {
  mkfifo "$work/$2.in"
  (cd "$1" && exec "$tavik" <"$work/$2.in" >"$work/$2.out" 2>"$work/$2.err") &
  holder=$!
  exec 3>"$work/$2.in"
  for _ in $(seq 100); do
    [ -s "$work/$2.out" ] && return 0
    sleep 0.1
  done
  fail "the tavik in $1 did not start"
}

expect_bytes() {
  local file=$1 format=$2
  # shellcheck disable=SC2059
  if ! cmp -s "$dir/$file" <(printf "$format"); then
    echo "--- $file expected:" >&2
    # shellcheck disable=SC2059
    printf "$format" | od -c >&2
    echo "--- $file found:" >&2
    od -c "$dir/$file" >&2
    fail "$file differs ($3)"
  fi
}

e2e_finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
