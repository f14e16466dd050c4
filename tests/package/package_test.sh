#!/usr/bin/env bash
# The install and the Debian package work: `cmake --install` into a scratch
# prefix puts both programs and both man pages in place; `cpack` builds a
# .deb whose contents, unpacked with dpkg -x into a scratch root, run there:
# tavik-init creates a data directory and a piped tavik converses in it.
#
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# cmake --install
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/tavik bin/tavik-init; do
  [ -x "$scratch/prefix/$f" ] || fail "cmake --install did not install $f"
done
for page in tavik tavik-init; do
  ls "$scratch/prefix/share/man/man1/$page.1"* >/dev/null 2>&1 ||
    fail "cmake --install did not install the man page $page(1)"
done

# cpack, then dpkg -x
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/package/tavik_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no tavik_*.deb"
[ "$(dpkg-deb -f "$deb" Package)" = tavik ] || fail "the package is not named tavik"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tavik ./usr/bin/tavik-init ./usr/share/man/man1/tavik.1 \
  ./usr/share/man/man1/tavik-init.1; do
  grep -q " $f" <<<"$contents" || fail "the package lacks $f"
done
root=$scratch/root
dpkg -x "$deb" "$root"

# The man pages render and carry the sections a user looks for.
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -l "$root"/usr/share/man/man1/tavik.1* 2>/dev/null)
  for section in OPTIONS KEYS "PLAIN MODE" FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$page" || fail "tavik(1) has no $section section"
  done
  MANWIDTH=80 man -l "$root"/usr/share/man/man1/tavik-init.1* 2>/dev/null | grep -q '^EXIT STATUS' ||
    fail "tavik-init(1) does not render"
fi

# The unpacked programs run from the scratch root.
data=$scratch/data
"$root/usr/bin/tavik-init" "$data" >"$scratch/init.out" || fail "tavik-init failed"
for f in br sr nouns sent is1 is2 is3 pause people ad; do
  [ -f "$data/$f.TVK" ] || fail "tavik-init did not create $f.TVK"
done
printf '0\r\n0\r\n10\r\n15\r\n1\r\n' >"$data/pause.TVK"
status=0
printf 'Ann\nmy dog is big\nbye\n' | (cd "$data" && "$root/usr/bin/tavik") >"$scratch/talk.out" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || { cat "$scratch/talk.out" >&2; fail "piped tavik exited $status"; }
grep -q '^ANN> my dog is big' "$scratch/talk.out" || fail "no echoed turn in the output"
grep -q '^TAVIK> ' "$scratch/talk.out" || fail "no answer in the output"
grep -q '^ANN> my dog is big' "$data/TAVIK.TXT" || fail "the transcript lacks the turn"
[ "$(tr -d '\r' <"$data/is1.TVK")" = "my dog " ] || fail "the fact was not stored"
"$root/usr/bin/tavik" --version | grep -q '^tavik ' || fail "tavik --version"
echo "package: installs, unpacks and runs"
