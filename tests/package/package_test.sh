#!/usr/bin/env bash
# The install and the Debian package, from a fresh build directory:
#  1. the build scripts/play makes (the release preset, only the two
#     programs), then `cmake --install` at once: both programs, both man
#     pages and the documents are in place;
#  2. `cpack` makes a .deb (with tavik-serve) that lintian finds no error in (and no warning
#     that the README's packaging section does not name), with a real
#     maintainer, section misc, the copyright file and a changelog.gz
#     compressed as Debian wants it; the service's unit (checked by
#     systemd-analyze: verify, and an exposure of at most 2.0), its options
#     and its transcript rotation (read by logrotate), both conffiles;
#  3. the .deb unpacked into a scratch root (dpkg -x) runs there: the
#     installed tavik, started from an empty home directory, makes its
#     memory in ~/.local/share/tavik and holds a whole conversation; the
#     unpacked tavik-serve, started as the unit starts it, makes its memory
#     in the (empty) state directory, lives through the shipped rotation
#     (run by logrotate on that memory) and stops cleanly on SIGTERM.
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

# The service: its unit, its options and the transcript's rotation, the
# last two conffiles; the unit passes systemd-analyze's checks (its programs
# and man pages taken from the unpacked package) with an exposure of at most
# 2.0, and logrotate reads the rotation without an error.
unit=$(grep -o ' \./[^ ]*/systemd/system/tavik-serve\.service$' <<<"$contents" | sed 's/^ \.//')
[ -n "$unit" ] || fail "the package lacks tavik-serve.service in a systemd unit directory"
for f in ./etc/default/tavik-serve ./etc/logrotate.d/tavik-serve ./usr/share/doc/tavik/README.Debian; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
[ "$(dpkg-deb -I "$deb" conffiles)" = $'/etc/default/tavik-serve\n/etc/logrotate.d/tavik-serve' ] ||
  fail "the conffiles are: $(dpkg-deb -I "$deb" conffiles 2>&1)"
command -v systemd-analyze >/dev/null ||
  fail "systemd-analyze is missing (scripts/install-deps package installs systemd)"
mkdir "$scratch/unit"
sed "s|/usr/bin/tavik-serve|$root/usr/bin/tavik-serve|" "$root$unit" >"$scratch/unit/tavik-serve.service"
# Its Documentation= pages are looked up where man is installed.
man_check=--man=no
command -v man >/dev/null && man_check=--man=yes
MANPATH=$root/usr/share/man systemd-analyze verify "$man_check" "$scratch/unit/tavik-serve.service" \
  >"$scratch/verify.out" 2>&1 || { cat "$scratch/verify.out" >&2; fail "systemd-analyze verify failed"; }
[ ! -s "$scratch/verify.out" ] || { cat "$scratch/verify.out" >&2; fail "systemd-analyze verify complains"; }
security=$(systemd-analyze security --offline=yes --root="$root" --threshold=20 tavik-serve.service 2>&1) ||
  { echo "$security" >&2; fail "the unit's exposure is above 2.0"; }
exposure=$(sed -n 's/.*Overall exposure level for tavik-serve.service: \([0-9.]*\).*/\1/p' <<<"$security")
[ -n "$exposure" ] || { echo "$security" >&2; fail "systemd-analyze security gave no exposure"; }
command -v logrotate >/dev/null || fail "logrotate is missing (scripts/install-deps package installs it)"
logrotate --debug --state "$scratch/logrotate.state" "$root/etc/logrotate.d/tavik-serve" \
  >"$scratch/logrotate.out" 2>&1 || { cat "$scratch/logrotate.out" >&2; fail "logrotate refuses the rotation"; }
! grep -qi 'error' "$scratch/logrotate.out" || { cat "$scratch/logrotate.out" >&2; fail "logrotate: error"; }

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
# The unpacked tavik-serve as the unit starts it: the shipped options, in
# the memory home under XDG_DATA_HOME, which systemd has made empty
# (StateDirectory, WorkingDirectory); the first start makes the memory there.
state=$scratch/var/lib
mkdir -p -m 0700 "$state/tavik"
TAVIK_SERVE_OPTIONS=$(sed -n 's/^TAVIK_SERVE_OPTIONS="\(.*\)"$/\1/p' "$root/etc/default/tavik-serve")
[ "$TAVIK_SERVE_OPTIONS" = "--listen 127.0.0.1:8080" ] ||
  fail "/etc/default/tavik-serve sets TAVIK_SERVE_OPTIONS to '$TAVIK_SERVE_OPTIONS'"
# shellcheck disable=SC2086 # split into words, as systemd splits $TAVIK_SERVE_OPTIONS
(cd "$state/tavik" && exec env -u HOME XDG_DATA_HOME="$state" "$root/usr/bin/tavik-serve" $TAVIK_SERVE_OPTIONS \
  --listen 127.0.0.1:0) >"$scratch/serve.out" 2>"$scratch/serve.err" &
serve_pid=$!
for _ in $(seq 100); do
  grep -q '^Tavik is listening on http://127\.0\.0\.1:' "$scratch/serve.out" && break
  sleep 0.1
done
grep -q '^Tavik is listening on http://127\.0\.0\.1:' "$scratch/serve.out" ||
  fail "the unpacked tavik-serve did not listen: $(cat "$scratch/serve.err")"
# The shipped rotation, forced, on this memory, signalling this server.
sed -e "s|^/var/lib/tavik/|$state/tavik/|" \
  -e "s|systemctl kill --kill-whom=main --signal=SIGUSR1 tavik-serve.service|kill -USR1 $serve_pid|" \
  "$root/etc/logrotate.d/tavik-serve" >"$scratch/rotate.conf"
mode=$(stat -c %a "$state/tavik/TAVIK.TXT")
logrotate --force --state "$scratch/logrotate.state" "$scratch/rotate.conf" >"$scratch/rotate.out" 2>&1 ||
  { cat "$scratch/rotate.out" >&2; fail "logrotate failed on the service's transcript"; }
grep -q '^\*\*\*Tavik serve started on ' "$state/tavik/TAVIK.TXT.1" || fail "logrotate did not rename the transcript"
[ -f "$state/tavik/TAVIK.TXT" ] && [ ! -s "$state/tavik/TAVIK.TXT" ] &&
  [ "$(stat -c %a "$state/tavik/TAVIK.TXT")" = "$mode" ] ||
  fail "logrotate did not make an empty TAVIK.TXT of mode $mode"
sleep 0.2
kill -0 "$serve_pid" 2>/dev/null || fail "the server did not survive the rotation's SIGUSR1"
kill -TERM "$serve_pid"
status=0
wait "$serve_pid" || status=$?
[ "$status" -eq 0 ] || fail "the unpacked tavik-serve exited $status on SIGTERM"
[ "$(cat "$scratch/serve.err")" = "tavik serve: a new memory was made in $state/tavik" ] ||
  fail "stderr of the service's first start: $(cat "$scratch/serve.err")"
[ -s "$state/tavik/ad.TVK" ] || fail "the service's memory lacks the initial data set"

echo "package: installs after a build of the programs, passes lintian, runs from an empty home;" \
  "the service's unit passes systemd-analyze verify, exposure $exposure"
