#!/usr/bin/env bash
# Piped conversations through the real binaries; afterwards br.TVK, sr.TVK
# and the three fact files must hold exactly what the lines taught. Only
# lines that the turn answers itself (the empty line, "do not say that") and
# the first line of a conversation are relied on, so what the answer rules
# say to the other lines does not matter here.
# Usage: memory_e2e.sh TAVIK TAVIK_INIT
set -euo pipefail

tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start memory-e2e
dir=$(fresh_dir data)

# converse INPUT [SEED]: one run of tavik in the data directory, fed INPUT,
# its random generator started from SEED when given; the transcript is
# emptied first, so it holds this run only.
converse() {
  local status=0 seed=()
  [[ $# -ge 2 ]] && seed=(--seed "$2")
  : >"$dir/TAVIK.TXT"
  (cd "$dir" && printf "$1" | timeout 30 "$tavik" "${seed[@]}" >"$dir/out.log" 2>&1) || status=$?
  [[ $status -eq 0 ]] || { cat "$dir/out.log" >&2; fail "tavik exited with $status on: $1"; }
}

# converse_until TEXT INPUT: runs INPUT with seeds 1, 2, ... until the
# transcript shows Tavik saying TEXT (one of four silence answers).
converse_until() {
  local text=$1 input=$2 seed
  for seed in $(seq 1 200); do
    converse "$input" "$seed"
    if grep -qxF "TAVIK> $text" <(tr -d '\r' <"$dir/TAVIK.TXT"); then return 0; fi
  done
  fail "\"$text\" never came up with seeds 1 to 200"
}

long=$(printf 'x%.0s' $(seq 1 90))
printf 'Keep me\nsecond line\r\n%s' "$long" >"$dir/br.TVK"

# "do not say that" as the first line: nothing was said, nothing is removed,
# and the blind responses are written back with CR LF, cut to 80 characters.
# The refusal is short, so it is learned with the empty line as response.
converse 'Ann\ndo not say that\n\nbye\n'
expect_bytes br.TVK "Keep me\r\nsecond line\r\n${long:0:80}\r\n" "nothing to remove"
sr="You don't control me!!\r\n\r\n"
expect_bytes sr.TVK "$sr" "the refusal learned"

# For Ann, "Your silence disturbs me, Ann." has 30 characters: too long to be
# learned, and the other three silence answers are longer still.
converse_until 'Your silence disturbs me, Ann.' 'Ann\n\nhello\nbye\n'
expect_bytes sr.TVK "$sr" "30 characters"

# For Al it has 29: learned, the reply capitalised in the file and in the
# transcript. Runs that drew another silence answer learned nothing.
converse_until 'Your silence disturbs me, Al.' 'Al\n\nhello\nbye\n'
sr+="Your silence disturbs me, Al.\r\nHello\r\n"
expect_bytes sr.TVK "$sr" "29 characters"
grep -qxF 'AL> Hello' <(tr -d '\r' <"$dir/TAVIK.TXT") || fail "transcript lacks 'AL> Hello'"

# Facts, each stated as the first line of a run, with their tellers.
converse 'Ann\nmy dog is big.\nbye\n'
converse 'Bob\nThe sky is green\nbye\n'
converse 'Bob\nthe sky is green\nbye\n'
converse 'Cid\ngreen is the sky\nbye\n'
expect_bytes is1.TVK 'my dog \r\nThe sky \r\nthe sky \r\ngreen \r\n' "four facts"
expect_bytes is2.TVK 'big \r\ngreen \r\ngreen \r\nthe sky \r\n' "four facts"
expect_bytes is3.TVK 'Ann\r\nBob\r\nBob\r\nCid\r\n' "four facts"

# Both copies go; the reverse orientation stays.
converse 'Ann\nthe SKY is not green\nbye\n'
expect_bytes is1.TVK 'my dog \r\ngreen \r\n' "removal"
expect_bytes is2.TVK 'big \r\nthe sky \r\n' "removal"
expect_bytes is3.TVK 'Ann\r\nCid\r\n' "removal"

# Nothing after NOT removes nothing, yet all three files are rewritten: a
# line that is2 holds beyond is1 is dropped.
printf 'stray \r\n' >>"$dir/is2.TVK"
converse 'Ann\nmy dog is not\nbye\n'
expect_bytes is1.TVK 'my dog \r\ngreen \r\n' "empty predicate"
expect_bytes is2.TVK 'big \r\nthe sky \r\n' "empty predicate"
expect_bytes is3.TVK 'Ann\r\nCid\r\n' "empty predicate"
leftovers=$(cd "$dir" && ls -A | grep -v -e '\.TVK$' -e '^TAVIK\.TXT$' -e '^out\.log$' -e '^\.tavik\.lock$' || true)
[[ -z "$leftovers" ]] || fail "files left behind: $leftovers"

expect_bytes sr.TVK "$sr" "nothing else learned"
e2e_finish "memory e2e: ok"
