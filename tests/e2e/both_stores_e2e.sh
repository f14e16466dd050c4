#!/usr/bin/env bash
# The differential test of the two stores: runs one end-to-end script with
# both_stores_tavik.sh standing in for tavik and both_stores_init.sh for
# tavik-init, so that every seeded conversation of the script, and every
# tavik-init --forget or --release after one, is held on the data files and
# on a database and compared (screen, status, files after an export). Passes when the
# script passes, at least one conversation was compared and none differed.
# Exit status 77 (a skip) without PostgreSQL.
#
#   [BOTH_STORES_ADD_SEED=1] both_stores_e2e.sh SCRIPT TAVIK TAVIK_INIT NEW_DATABASE
# (BOTH_STORES_ADD_SEED=1: the runs without a seed get one; see the stand-in)
set -u
script=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start both-stores
export BOTH_STORES_TAVIK BOTH_STORES_INIT BOTH_STORES_NEW_DB BOTH_STORES_STATE BOTH_STORES_ADD_SEED
BOTH_STORES_ADD_SEED=${BOTH_STORES_ADD_SEED-0}
BOTH_STORES_TAVIK=$(realpath "$2")
BOTH_STORES_INIT=$(realpath "$3")
BOTH_STORES_NEW_DB=$(realpath "$4")
BOTH_STORES_STATE=$work/state
mkdir -p "$BOTH_STORES_STATE"

if ! why=$("$BOTH_STORES_NEW_DB" 2>&1 >/dev/null); then
  echo "SKIP: PostgreSQL not available: $why"
  exit 77
fi

# The script's own scratch folders go under this one's, removed with it.
mkdir -p "$work/tmp"
TMPDIR=$work/tmp bash "$here/$script" "$here/both_stores_tavik.sh" "$here/both_stores_init.sh" \
  >"$work/script.log" 2>&1 || {
  cat "$work/script.log" >&2
  fail "$script failed with the stand-in for tavik"
}
compared=$(wc -l 2>/dev/null <"$BOTH_STORES_STATE/compared.log" || echo 0)
grep -q '^tavik ' "$BOTH_STORES_STATE/compared.log" 2>/dev/null ||
  fail "$script held no seeded conversation on both stores"
if [ -s "$BOTH_STORES_STATE/differences.log" ]; then
  cat "$BOTH_STORES_STATE/differences.log" >&2
  fail "the stores differed in $script"
fi
e2e_finish "$script on both stores: $compared run(s) compared, the same screens and files"
