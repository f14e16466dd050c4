#!/usr/bin/env bash
# Edits from outside between two turns, through the real binary: tavik keeps
# what it reads of its files between turns, and a file changed behind its
# back with the same size and the same modification time must still be read
# afresh at the next turn. The trace shows what each turn saw.
#
#   outside_edits_e2e.sh TAVIK TAVIK_INIT
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start edits-e2e
pid=""
before_cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
}

dir=$(fresh_dir data)
printf 'NICE\r\nRED\r\n' >"$dir/ad.TVK"
printf 'Bob\r\nCid\r\n' >"$dir/people.TVK"
printf 'my dog \r\n' >"$dir/is1.TVK"
printf 'big \r\n' >"$dir/is2.TVK"
printf 'Bob\r\n' >"$dir/is3.TVK"

mkfifo "$work/in"
(cd "$dir" && exec "$tavik" --seed 1 --trace "$work/trace.log" <"$work/in" >"$work/out" 2>&1) &
pid=$!
exec 3>"$work/in"

# say LINE: types LINE and waits until tavik asks for the next one (its
# prompt is written once the turn is done).
prompts=0
say() {
  printf '%s\n' "$1" >&3
  prompts=$((prompts + 1))
  local waited=0
  while [ "$(grep -o 'ANN> ' "$work/out" | wc -l)" -lt "$prompts" ]; do
    sleep 0.05
    waited=$((waited + 1))
    if [ "$waited" -gt 200 ]; then
      fail "no prompt after: $1"
      return 1
    fi
  done
}

# edit FILE FROM TO: replaces the text FROM by TO (of the same length) in
# place, then sets the modification time back, so that size, inode and
# modification time are as they were and only the change time differs.
edit() {
  local file="$dir/$1" size mtime
  size=$(stat -c %s "$file")
  mtime=$(stat -c %y "$file")
  cp -p "$file" "$work/times"
  sed "s/$2/$3/" "$file" >"$work/new"
  cmp -s "$file" "$work/new" && fail "edit $1: $2 not found"
  dd if="$work/new" of="$file" conv=notrunc status=none
  touch -m -r "$work/times" "$file"
  [ "$(stat -c %s "$file")" = "$size" ] || fail "edit $1: the size changed"
  [ "$(stat -c %y "$file")" = "$mtime" ] || fail "edit $1: the modification time changed"
}

say "Ann" # the name: tavik adds it to people.TVK itself
say "nice bob"
say "what is my dog"
sleep 0.1 # the gap between two turns
edit ad.TVK NICE NICX
edit people.TVK Bob Rob
edit is1.TVK "my dog" "my cat"
edit is3.TVK Bob Dan
say "nice rob"
say "what is my cat"
printf 'bye\n' >&3
exec 3>&-
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "tavik exited with status $status: $(tail -c 300 "$work/out")"

log="$work/trace.log"
grep -q '^  words: nice/ADJECTIVEX bob/NAMEX$' "$log" || fail "before the edits: $(cat "$log")"
grep -q '^  from: fact 1, told by Bob$' "$log" || fail "before the edits, the fact: $(cat "$log")"
grep -q '^  words: [Nn]ice/NICE rob/NAMEX$' "$log" ||
  fail "the edits of ad.TVK and people.TVK were not seen: $(grep words "$log")"
grep -q '^  from: fact 1, told by Dan$' "$log" ||
  fail "the edits of is1.TVK and is3.TVK were not seen: $(grep from "$log")"

e2e_finish "outside edits: all checks passed"
