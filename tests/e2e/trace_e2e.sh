#!/usr/bin/env bash
# tavik --trace FILE through the real binary: a traced run gives the same
# screen and data files as the same run untraced, and the trace names the
# rule that answered and where learned answers came from.
#
#   trace_e2e.sh TAVIK TAVIK_INIT
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start trace-e2e

# A data set with instant typing, the notice seen, a learned pair and a few
# stored blind responses.
learned_dir() {
  local dir
  dir=$(fresh_dir "$1")
  printf 'Tell me a joke\r\nWhy did the chicken cross the road\r\n' >"$dir/sr.TVK"
  printf 'Stored one\r\nStored two\r\nStored three\r\nStored four\r\nStored five\r\n' >"$dir/br.TVK"
  echo "$dir"
}

conversation=$'Ann\nmy dog is big\nwhat is my dog\nis my dog big\ntell me a joke\n\nzork\nzork zork zork\nbye\n'

# Transcripts carry the time of day; two runs a minute apart could differ.
while [ "$(date +%S)" -ge 50 ]; do sleep 1; done

found_stored=0
for seed in $(seq 1 40); do
  plain=$(learned_dir "plain$seed")
  traced=$(learned_dir "traced$seed")
  (cd "$plain" && printf '%s' "$conversation" | "$tavik" --seed "$seed" >"$work/plain.out" 2>&1)
  (cd "$traced" && printf '%s' "$conversation" | "$tavik" --seed "$seed" --trace ../trace$seed.log \
    >"$work/traced.out" 2>&1)
  cmp -s "$work/plain.out" "$work/traced.out" || fail "seed $seed: the screen differs when traced"
  for f in "$plain"/*; do
    name=$(basename "$f")
    cmp -s "$f" "$traced/$name" || fail "seed $seed: $name differs when traced"
  done
  log="$work/trace$seed.log"
  grep -q '^ANN> what is my dog$' "$log" || fail "seed $seed: the user's line is not traced"
  grep -q '^  words: what/QUESTIONX is/DEFX my/MY dog/DOG$' "$log" || fail "seed $seed: words"
  grep -q '^  answer: rule 8 at word 1$' "$log" || fail "seed $seed: rule 8 not named"
  grep -q '^  from: fact 1, told by the current user$' "$log" || fail "seed $seed: fact source"
  grep -q '^  answer: rule 2 at word ' "$log" || fail "seed $seed: the learned response's rule"
  grep -q '^  from: sr pair 1$' "$log" || fail "seed $seed: the sr pair"
  grep -q '^  answer: a silence answer$' "$log" || fail "seed $seed: the silence answer"
  grep -q '^  answer: the catch-all (rule 23) at word ' "$log" || fail "seed $seed: the catch-all"
  if grep -q '^  from: br line [1-4]$' "$log"; then found_stored=1; fi
  [ "$failures" -eq 0 ] || break
  [ "$found_stored" -eq 1 ] && break
done
[ "$found_stored" -eq 1 ] || fail "no seed made the catch-all say a stored line"

# A trace file that cannot be opened is a clear error before anything starts.
dir=$(learned_dir bad)
(cd "$dir" && printf 'Ann\nbye\n' | "$tavik" --trace missing/trace.log >"$work/bad.out" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "unopenable trace file: status $status, want 2"
grep -q "cannot open the trace file 'missing/trace.log'" "$work/bad.out" ||
  fail "unopenable trace file: no report"

e2e_finish "trace e2e: all checks passed"
