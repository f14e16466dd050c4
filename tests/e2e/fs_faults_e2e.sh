#!/usr/bin/env bash
# File-system faults: each data file missing in turn, each one a directory, a
# read-only data directory (run as a user other than root), a full file
# system (a small tmpfs, when the test may mount one), and the terminal
# after such an exit.
#
#   fs_faults_e2e.sh TAVIK TAVIK_INIT TAVIK_STEPPER
#
# Each fault must end tavik with a one-line report that names the error
# number, the operation and the file, with that number as the exit status;
# leave every data file starting with what it held when the failing turn
# began; and after the fault is mended the checker finds no fault, the next
# conversation runs to bye, and the checker then finds nothing at all.
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
stepper=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start fs
chmod 755 "$work"
mounted=""
socket="tavik-fs-$$-$RANDOM"
before_cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
}

files=(br.TVK sr.TVK nouns.TVK sent.TVK is1.TVK is2.TVK is3.TVK people.TVK ad.TVK TAVIK.TXT)
# A conversation that reads or writes every data file: people and ad (every
# word), sent and nouns (a noun after an article), is1..is3 (a fact), sr (a
# reply to Tavik's answer), br (the answer rules), the transcript.
script=(Ann "hello there" "my dog is big" "I saw the cat in the garden" "the moon is bright" bye)

# check_report CASE STATUS ERRFILE FILE: the report is one line naming the
# error number (the exit status), an operation and FILE.
check_report() {
  local case=$1 status=$2 err=$3 file=$4
  local report
  report=$(cat "$err")
  if [ "$status" -eq 0 ] || [ "$status" -ge 128 ]; then
    fail "$case: exit status $status, expected an error number; stderr: $report"
    return
  fi
  [ "$(printf '%s\n' "$report" | wc -l)" -eq 1 ] || fail "$case: report is not one line: $report"
  [[ $report == *"error $status "* ]] || fail "$case: report does not name error $status: $report"
  [[ $report == *"$file"* ]] || fail "$case: report does not name $file: $report"
  [[ $report =~ (open|read|write|sync|close|rename|remove|create) ]] ||
    fail "$case: report names no operation: $report"
}

# check_prefixes CASE DIR SNAPSHOT [SKIP]: every data file (but SKIP) starts
# with its content in SNAPSHOT.
check_prefixes() {
  local case=$1 dir=$2 snap=$3 skip=${4:-}
  local f size
  for f in "${files[@]}"; do
    [ "$f" = "$skip" ] && continue
    [ -f "$snap/$f" ] || continue
    size=$(stat -c %s "$snap/$f")
    if ! cmp -s -n "$size" "$snap/$f" "$dir/$f" || [ "$(stat -c %s "$dir/$f")" -lt "$size" ]; then
      fail "$case: $f does not start with what it held when the failing turn began"
    fi
  done
}

# after_mend CASE DIR: no fault, a clean conversation, then nothing to report.
after_mend() {
  local case=$1 dir=$2 out status
  out=$("$tavik_init" --check "$dir")
  [ $? -eq 0 ] || fail "$case: checker after the mend: $out"
  out=$(cd "$dir" && printf 'Zed\nhello\nmy cat is small\nbye\n' | "$tavik" 2>"$work/mend.err")
  status=$?
  [ "$status" -eq 0 ] || fail "$case: the next run exited $status: $(cat "$work/mend.err")"
  [ -s "$work/mend.err" ] && fail "$case: the next run wrote to stderr: $(cat "$work/mend.err")"
  [[ $out == *"ZED> bye"* ]] || fail "$case: the next run did not reach bye"
  out=$("$tavik_init" --check "$dir")
  [ "$out" = "tavik-init: checked $dir: 0 faults, 0 notes" ] ||
    fail "$case: checker after the next run: $out"
}

# stepped CASE DIR [AS...]: runs the script a line at a time (AS: a command
# prefix such as setpriv); sets $status.
stepped() {
  local case=$1 dir=$2
  shift 2
  local out
  out=$("$@" "$stepper" --tavik "$tavik" --dir "$dir" --snapshot "$dir.snap" \
    --stderr "$dir.err" "${script[@]}")
  if [[ $out != status\ * ]]; then
    fail "$case: $out"
    status=-1
    return
  fi
  status=${out#status }
}

# --- Each data file missing in turn. ---
for f in "${files[@]}"; do
  dir=$(fresh_dir "missing-$f")
  rm "$dir/$f"
  stepped "missing $f" "$dir"
  check_report "missing $f" "$status" "$dir.err" "$f"
  [ "$status" -eq 2 ] || fail "missing $f: exit status $status, expected 2 (ENOENT)"
  [ -e "$dir/$f" ] && fail "missing $f: tavik created it"
  check_prefixes "missing $f" "$dir" "$dir.snap" "$f"
  "$tavik_init" "$dir" >/dev/null
  after_mend "missing $f" "$dir"
done

# The settings file is the exception: its error handler asks, and the
# conversation goes on with the defaults and writes it again at the end.
dir=$(fresh_dir missing-pause)
rm "$dir/pause.TVK"
out=$(cd "$dir" && printf 'n\nAnn\nhello\nbye\n' | "$tavik" 2>"$dir.err")
status=$?
[ "$status" -eq 0 ] || fail "missing pause.TVK: exit status $status: $(cat "$dir.err")"
[[ $out == *"An error occurred when trying to process PAUSE.TVK"* ]] ||
  fail "missing pause.TVK: no error handler"
[ "$("$tavik_init" --check "$dir" | tail -n 1)" = "tavik-init: checked $dir: 0 faults, 0 notes" ] ||
  fail "missing pause.TVK: not written again"

# --- A data file that is a directory. ---
for f in "${files[@]}" pause.TVK; do
  dir=$(fresh_dir "directory-$f")
  rm "$dir/$f"
  mkdir "$dir/$f"
  if [ "$f" = pause.TVK ]; then
    # Reported by the error handler; the rewrite at the end cannot replace it.
    cp -r "$dir" "$dir.snap"
    (cd "$dir" && printf 'n\nAnn\nhello\nbye\n' | "$tavik" >/dev/null 2>"$dir.err")
    status=$?
  else
    stepped "directory $f" "$dir"
  fi
  check_report "directory $f" "$status" "$dir.err" "$f"
  [ -d "$dir/$f" ] || fail "directory $f: tavik removed the directory"
  check_prefixes "directory $f" "$dir" "$dir.snap" "$f"
  "$tavik_init" --check "$dir" | grep -q "^fault: $f: is a directory" ||
    fail "directory $f: the checker does not report it"
  rmdir "$dir/$f"
  "$tavik_init" "$dir" >/dev/null
  [ "$f" = pause.TVK ] && printf '0\r\n0\r\n10\r\n15\r\n1\r\n' >"$dir/pause.TVK"
  after_mend "directory $f" "$dir"
done

# --- A read-only data directory, as a user other than root. ---
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # The build's programs must be open to that user too (a checkout in a
  # private directory is not).
  nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if command -v setpriv >/dev/null && "${nobody[@]}" "$tavik" --version >/dev/null 2>&1 &&
    "${nobody[@]}" test -x "$stepper" -a -x "$tavik_init"; then
    as_user=("${nobody[@]}")
  else
    echo "SKIP: read-only directory: cannot run the programs as a user other than root here"
  fi
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; then
  dir=$(fresh_dir read-only)
  chmod 666 "$dir"/*
  mkdir "$dir.snap" && chmod 777 "$dir.snap" && touch "$dir.err" && chmod 666 "$dir.err"
  chmod 555 "$dir"
  stepped "read-only directory" "$dir" "${as_user[@]}"
  report=$(cat "$dir.err")
  # Whatever it needed to create first; the report says which file.
  named=""
  for f in "${files[@]}" pause.TVK temp .tavik.lock; do [[ $report == *" $f"* ]] && named=$f; done
  [ -n "$named" ] || fail "read-only directory: the report names no data file: $report"
  check_report "read-only directory" "$status" "$dir.err" "$named"
  [ "$status" -eq 13 ] || fail "read-only directory: exit status $status, expected 13 (EACCES)"
  check_prefixes "read-only directory" "$dir" "$dir.snap"
  "${as_user[@]}" "$tavik_init" --check "$dir" | grep -q '^fault: .: the directory is not writable' ||
    fail "read-only directory: the checker does not report it"
  chmod 755 "$dir"
  after_mend "read-only directory" "$dir"
fi

# --- A full file system: a tmpfs with a few KiB left. ---
if [ "$(id -u)" -eq 0 ] && mkdir "$work/mnt" && mount -t tmpfs -o size=1m tmpfs "$work/mnt" 2>/dev/null; then
  mounted="$work/mnt"
  dir="$work/mnt/full"
  "$tavik_init" "$dir" >/dev/null
  printf '0\r\n0\r\n10\r\n15\r\n1\r\n' >"$dir/pause.TVK"
  dd if=/dev/zero of="$work/mnt/filler" bs=4k 2>/dev/null
  truncate -s -24K "$work/mnt/filler"
  long=(Ann)
  for i in $(seq 1 150); do
    long+=("the book number $i is on the shelf $i" "I saw the animal$i in the garden$i")
  done
  long+=(bye)
  out=$("$stepper" --tavik "$tavik" --dir "$dir" --snapshot "$work/full.snap" \
    --stderr "$work/full.err" "${long[@]}")
  status=${out#status }
  report=$(cat "$work/full.err")
  named=""
  for f in "${files[@]}" pause.TVK; do [[ $report == *" $f"* ]] && named=$f; done
  [ -n "$named" ] || fail "full file system: the report names no data file: $report ($out)"
  check_report "full file system" "$status" "$work/full.err" "$named"
  [ "$status" -eq 28 ] || fail "full file system: exit status $status, expected 28 (ENOSPC)"
  check_prefixes "full file system" "$dir" "$work/full.snap"
  rm "$work/mnt/filler"
  after_mend "full file system" "$dir"
else
  echo "SKIP: full file system: cannot mount a tmpfs here (needs root)"
fi

# --- The terminal after an error exit: its settings are as before. ---
if command -v tmux >/dev/null 2>&1; then
  dir=$(fresh_dir terminal)
  rm "$dir/nouns.TVK"
  mkdir "$dir/nouns.TVK"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s t \
    "stty -g >'$work/stty.before'; cd '$dir' && '$tavik' 2>'$work/tty.err'; echo \$? >'$work/tty.status'; stty -g >'$work/stty.after'; sleep 30"
  sleep 0.5
  tmux -L "$socket" send-keys -t t Ann Enter
  sleep 0.3
  tmux -L "$socket" send-keys -t t "I saw the cat" Enter
  for _ in $(seq 1 100); do [ -s "$work/stty.after" ] && break; sleep 0.1; done
  if [ -s "$work/stty.after" ]; then
    check_report "terminal" "$(cat "$work/tty.status")" "$work/tty.err" nouns.TVK
    cmp -s "$work/stty.before" "$work/stty.after" ||
      fail "terminal: settings after the error exit differ: $(cat "$work/stty.before") / $(cat "$work/stty.after")"
  else
    fail "terminal: tavik did not end after the error"
  fi
else
  echo "SKIP: terminal: tmux is not installed"
fi

e2e_finish "file-system fault checks passed"
