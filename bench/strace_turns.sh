#!/usr/bin/env bash
# The system calls of tavik's turns, counted by strace: tavik in plain mode
# on a reference data set, once with TURNS reference lines and once with
# none (the name and bye alone); the difference of the two counts, divided
# by TURNS, is what a turn costs. Errors are counted apart, so an unlink
# that fails every turn shows.
#
# usage: bench/strace_turns.sh [--facts N] [--turns T] [--tavik PATH]
#                              [--make-data PATH] [--work DIR]
#   defaults: 10000 facts, 100 turns, build/release/tavik and
#   build/release/bench/make_reference_data, a scratch folder
# Prints a Markdown table: per call, calls per turn and failed calls per
# turn, and the totals; strace's own reports stay in the work folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
facts=10000
turns=100
tavik=$root/build/release/tavik
make_data=$root/build/release/bench/make_reference_data
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --facts) facts=$2; shift 2 ;;
    --turns) turns=$2; shift 2 ;;
    --tavik) tavik=$2; shift 2 ;;
    --make-data) make_data=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--facts N] [--turns T] [--tavik PATH] [--make-data PATH] [--work DIR]" >&2
       exit 2 ;;
  esac
done
command -v strace >/dev/null || {
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends strace >/dev/null
}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
tavik=$(cd "$(dirname "$tavik")" && pwd)/$(basename "$tavik")

"$make_data" --lines "$work/lines.txt" "$work/unused" >/dev/null
# The conversations: the user's name, the lines, bye.
{ echo Zoe; head -n "$turns" "$work/lines.txt"; echo bye; } >"$work/with-turns.txt"
printf 'Zoe\nbye\n' >"$work/without-turns.txt"

# One traced run on a fresh data set, after one untraced run that gives the
# name and says bye (as every run but the first on a data set finds it: the
# fact index kept beside the files); strace -c's table goes to $1.report.
traced() {
  local name=$1
  rm -rf "$work/data-$name"
  "$make_data" --facts "$facts" "$work/data-$name" >/dev/null
  sleep 0.05 # the files older than a timestamp step, as a run usually finds them
  (cd "$work/data-$name" && "$tavik" --seed 1 <"$work/without-turns.txt" >/dev/null)
  (cd "$work/data-$name" &&
    strace -f -c -o "$work/$name.report" "$tavik" --seed 1 <"$work/$name.txt" >/dev/null)
}
traced with-turns
traced without-turns

# strace -c rows: % time, seconds, usecs/call, calls, [errors,] syscall.
counts() {
  awk '$1 ~ /^[0-9.]+$/ && NF >= 5 {
         if (NF == 6) print $6, $4, $5; else print $5, $4, 0
       }' "$1"
}
table=$(join -a1 -a2 -e0 -o 0,1.2,1.3,2.2,2.3 \
  <(counts "$work/with-turns.report" | sort) <(counts "$work/without-turns.report" | sort) |
  awk -v turns="$turns" '{
      calls = ($2 - $4) / turns; errors = ($3 - $5) / turns
      if ($1 != "total" && (calls > 0.005 || errors > 0.005)) printf "%.2f\t| %s | %.2f | %.2f |\n", calls, $1, calls, errors
    }' | sort -rn | cut -f2)
echo "System calls per turn: $turns turns at $facts facts, less the name and bye alone (strace -c -f)"
echo
echo "| call | calls / turn | failed / turn |"
echo "|---|---|---|"
[ -n "$table" ] && echo "$table"
echo "$table" | awk -F'|' '{ calls += $3; failed += $4 } END { printf "| all | %.2f | %.2f |\n", calls, failed }'
