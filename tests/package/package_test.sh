#!/usr/bin/env bash
# The install and the Debian package, from a fresh build directory:
#  1. the build scripts/play makes (the release preset, only the two
#     programs), then `cmake --install` at once: both programs, both man
#     pages and the documents are in place;
#  2. `cpack` makes a .deb (with tavik-serve) that lintian finds no error in (and no warning
#     that the README's packaging section does not name), with a real
#     maintainer, section misc, the copyright file and a changelog.gz
#     compressed as Debian wants it;
#  3. the .deb unpacked into a scratch root (dpkg -x) runs there: the
#     installed tavik, started from an empty home directory, makes its
#     memory in ~/.local/share/tavik and holds a whole conversation.
#
# usage: package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavik-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs a command with its output in $scratch/NAME.log, shown only on failure.
quietly() {
  local name=$1
  shift
  "$@" >"$scratch/$name.log" 2>&1 || { tail -n 30 "$scratch/$name.log" >&2; fail "$name failed"; }
}

# --- 1. scripts/play's build, then the install. ---
build=$scratch/build
quietly configure bash -c 'cd "$1" && cmake --preset release -B "$2"' _ "$source_dir" "$build"
quietly build cmake --build "$build" --target tavik tavik-init
prefix=$scratch/prefix
quietly install cmake --install "$build" --prefix "$prefix"
for f in bin/tavik bin/tavik-init; do
  [ -x "$prefix/$f" ] || fail "cmake --install did not install $f"
done
for f in share/man/man1/tavik.1.gz share/man/man1/tavik-init.1.gz share/doc/tavik/copyright \
  share/doc/tavik/changelog.gz share/doc/tavik/README.md share/doc/tavik/WORDNET-LICENSE; do
  [ -s "$prefix/$f" ] || fail "cmake --install did not install $f"
done

# --- 2. The package and what lintian says of it. The programs are
# packaged, the server's among them; tests and benchmarks are left out of
# this build. ---
quietly reconfigure cmake -S "$source_dir" -B "$build" -DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_BENCH=OFF
quietly build-server cmake --build "$build" --target tavik-serve
quietly cpack bash -c 'cd "$1" && cpack -G DEB -B "$2"' _ "$build" "$scratch/package"
deb=$(ls "$scratch"/package/tavik_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no tavik_*.deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavik ] || fail "the package is not named tavik"
[ "$(field Section)" = misc ] || fail "section $(field Section), not misc"
maintainer=$(sed -n 's/^TAVIK_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ -n "$maintainer" ] && [ "$(field Maintainer)" = "$maintainer" ] ||
  fail "the maintainer '$(field Maintainer)' is not TAVIK_MAINTAINER '$maintainer'"
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[^@\>]+\>$ && $maintainer != *@localhost* ]] ||
  fail "the maintainer '$maintainer' is not a name and a mail address"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tavik ./usr/bin/tavik-init ./usr/bin/tavik-serve ./usr/share/man/man1/tavik.1.gz \
  ./usr/share/man/man1/tavik-init.1.gz ./usr/share/man/man1/tavik-serve.1.gz \
  ./usr/share/doc/tavik/copyright ./usr/share/doc/tavik/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
root=$scratch/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/tavik
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" && grep -q '^License: WordNet$' "$doc/copyright" ||
  fail "the copyright file lacks the project's or the adjective list's licence"
grep -q '^Files: xterm.js xterm.css addon-fit.js$' "$doc/copyright" ||
  fail "the copyright file lacks xterm.js, which tavik-serve carries"
# gzip -9n: no file name (flag bit 3) and no time stamp in the header.
header=$(od -An -tx1 -N8 "$doc/changelog.gz" | tr -d ' \n')
[ "${header:0:6}" = 1f8b08 ] && [ $((0x${header:6:2} & 8)) -eq 0 ] && [ "${header:8:8}" = 00000000 ] ||
  fail "changelog.gz carries a name or a time stamp (header $header)"
version=$("$root/usr/bin/tavik" --version | sed 's/^tavik //')
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^tavik ($version) " ||
  fail "the changelog does not start with version $version"
zcat "$doc/changelog.gz" | grep -qF -- " -- $maintainer  " || fail "the changelog is not signed by the maintainer"

command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps package installs it)"
lintian --no-tag-display-limit "$deb" >"$scratch/lintian.out" 2>&1 || true
grep -v 'running with root privileges' "$scratch/lintian.out" >"$scratch/lintian.tags" || true
if grep -q '^E: ' "$scratch/lintian.tags"; then
  cat "$scratch/lintian.tags" >&2
  fail "lintian reports errors"
fi
# Every warning that stays is named, with its reason, in the README.
while read -r tag; do
  grep -q "\`$tag\`" "$source_dir/README.md" || fail "lintian warning $tag is not named in the README"
done < <(sed -n 's/^W: tavik: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian.tags" | sort -u)

# --- 3. The unpacked package, run from an empty home directory. ---
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -l "$root"/usr/share/man/man1/tavik.1.gz 2>/dev/null)
  for section in OPTIONS KEYS "THE MEMORY" "PLAIN MODE" FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$page" || fail "tavik(1) has no $section section"
  done
  MANWIDTH=80 man -l "$root"/usr/share/man/man1/tavik-init.1.gz 2>/dev/null | grep -q '^EXIT STATUS' ||
    fail "tavik-init(1) does not render"
fi
# tavik serve runs the tavik-serve beside the unpacked tavik.
[ "$("$root/usr/bin/tavik" serve --version)" = "tavik serve $version" ] ||
  fail "the unpacked tavik serve --version says '$("$root/usr/bin/tavik" serve --version 2>&1)'"
home=$scratch/home
mkdir "$home" "$scratch/cwd"
status=0
printf 'Ann\nmy dog is big\nwhat is my dog\nbye\n' |
  (cd "$scratch/cwd" && env -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/tavik") \
    >"$scratch/talk.out" 2>"$scratch/talk.err" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/talk.err" >&2; fail "the installed tavik exited $status"; }
memory=$home/.local/share/tavik
[ "$(cat "$scratch/talk.err")" = "tavik: a new memory was made in $memory" ] ||
  fail "stderr of the first run: $(cat "$scratch/talk.err")"
grep -q '^ANN> what is my dog' "$scratch/talk.out" || fail "no echoed turn in the output"
[ "$(grep -c '^TAVIK> ' "$scratch/talk.out")" -ge 5 ] || fail "too few answers in the output"
grep -q '^ANN> bye' "$memory/TAVIK.TXT" || fail "the transcript in the memory lacks the conversation"
[ "$(tr -d '\r' <"$memory/is1.TVK")" = "my dog " ] || fail "the fact was not stored in the memory"
[ -z "$(ls -A "$scratch/cwd")" ] || fail "files appeared where tavik started: $(ls -A "$scratch/cwd")"
echo "package: installs after a build of the programs, passes lintian, runs from an empty home"
