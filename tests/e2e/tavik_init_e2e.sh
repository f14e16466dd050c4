#!/usr/bin/env bash
# tavik-init from the command line: creating a nested data directory, its
# error message, and --check's output and exit status.
set -u
tavik_init=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start init-e2e

# Missing parents are created.
out=$("$tavik_init" "$work/a/b/c" 2>&1) || fail "tavik-init a/b/c exited $?: $out"
[ -f "$work/a/b/c/pause.TVK" ] || fail "a/b/c/pause.TVK not created"
(cd "$work" && "$tavik_init" rel/d >/dev/null 2>&1) || fail "relative nested directory"
[ -f "$work/rel/d/ad.TVK" ] || fail "rel/d/ad.TVK not created"

# A directory that cannot be made is named once, with the reason.
touch "$work/file"
err=$("$tavik_init" "$work/file/sub" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "status for an impossible directory: $status"
[ "$err" = "tavik-init: cannot create directory $work/file: Not a directory" ] ||
  fail "message for an impossible directory: '$err'"

# --check: a fresh set is clean; a fault gives status 1, notes alone 0.
out=$("$tavik_init" --check "$work/a/b/c")
status=$?
[ "$status" -eq 0 ] || fail "--check of a fresh set exited $status: $out"
[ "$out" = "tavik-init: checked $work/a/b/c: 0 faults, 0 notes" ] || fail "clean check: '$out'"
(cd "$work/a/b/c" && "$tavik_init" --check >/dev/null) || fail "--check of the current directory"

printf 'x\r\ny\r\nz\r\n' >"$work/a/b/c/sr.TVK"
out=$("$tavik_init" --check "$work/a/b/c")
status=$?
[ "$status" -eq 0 ] || fail "--check with notes only exited $status"
printf '%s\n' "$out" | grep -qx 'note: sr.TVK: 3 lines, an odd number: .*' || fail "odd sr: '$out'"
printf '%s\n' "$out" | tail -n 1 | grep -qx "tavik-init: checked .*: 0 faults, 1 note" ||
  fail "summary with a note: '$out'"

rm "$work/a/b/c/is3.TVK"
out=$("$tavik_init" --check "$work/a/b/c")
status=$?
[ "$status" -eq 1 ] || fail "--check with a missing file exited $status"
printf '%s\n' "$out" | grep -qx 'fault: is3.TVK: is missing (tavik-init creates it)' ||
  fail "missing is3: '$out'"
# --check changes nothing: the file is still missing afterwards.
[ -e "$work/a/b/c/is3.TVK" ] && fail "--check created a file"

"$tavik_init" --help | grep -q -- '--check' || fail "--help does not describe --check"
"$tavik_init" --version | grep -qx 'tavik-init [0-9][0-9.]*' || fail "--version: $("$tavik_init" --version)"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  out=$(cd "$work" && "$tavik_init" $args 2>"$work/usage.err")
  status=$?
  [ "$status" -eq 2 ] || fail "tavik-init $args: exit status $status, not 2"
  [ -z "$out" ] || fail "tavik-init $args: wrote to stdout: $out"
  [ "$(cat "$work/usage.err")" = "tavik-init: $message"$'\n'"Try 'tavik-init --help'." ] ||
    fail "tavik-init $args: stderr: $(cat "$work/usage.err")"
done <<'EOF'
--bogus|unknown option '--bogus'
--check -x|unknown option '-x'
one two|give at most one directory, not also 'two'
EOF
[ -e "$work/one" ] && fail "a usage error created a directory"

# --release frees a name a server's visitor claimed; --forget releases it
# too; --check reads the claims file.
names="$work/names"
"$tavik_init" "$names" >/dev/null || fail "tavik-init $names"
digest_a=$(printf '%064d' 0 | tr 0 a)
digest_b=$(printf '%064d' 0 | tr 0 b)
printf '%s Ann\r\n%s Bob\r\n' "$digest_a" "$digest_b" >"$names/.tavik-names"
out=$("$tavik_init" --check "$names")
[ "$out" = "tavik-init: checked $names: 0 faults, 0 notes" ] || fail "check of claims: '$out'"
out=$("$tavik_init" --release ann "$names") || fail "--release ann exited $?: $out"
[ "$out" = "tavik-init: released 'ann': the next visitor to give it claims it" ] ||
  fail "--release ann said '$out'"
[ "$(cat "$names/.tavik-names")" = "$digest_b Bob"$'\r' ] ||
  fail "after --release: $(cat -A "$names/.tavik-names")"
err=$("$tavik_init" --release Ann "$names" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "--release of a free name exited $status"
[ "$err" = "tavik-init: no visitor has claimed 'Ann' in $names; nothing changed" ] ||
  fail "--release of a free name said '$err'"
out=$("$tavik_init" --forget BOB "$names") || fail "--forget BOB exited $?: $out"
printf '%s\n' "$out" | grep -qx "tavik-init: released the claim on 'BOB'" ||
  fail "--forget did not release: '$out'"
[ -s "$names/.tavik-names" ] && fail "--forget left the claim: $(cat "$names/.tavik-names")"
printf 'not a claim\r\n' >"$names/.tavik-names"
out=$("$tavik_init" --check "$names")
status=$?
[ "$status" -eq 0 ] || fail "--check of a damaged claims file exited $status"
printf '%s\n' "$out" | grep -qx 'note: .tavik-names: 1 line(s) that are not a claim (first: line 1); .*' ||
  fail "damaged claims: '$out'"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  err=$("$tavik_init" $args 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "tavik-init $args: exit status $status, not 2"
  [ "$err" = "tavik-init: $message"$'\n'"Try 'tavik-init --help'." ] || fail "tavik-init $args: $err"
done <<EOF2
--release|--release needs a name
--release Ann --check $names|give one of --check, --forget and --release
EOF2

e2e_finish "tavik-init end-to-end checks passed"
