#!/usr/bin/env bash
# Piped conversations through the real binaries; afterwards people.TVK,
# nouns.TVK and sent.TVK must hold exactly what the lines taught.
# Usage: analysis_e2e.sh TAVIK TAVIK_INIT
set -euo pipefail

tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start analysis-e2e
dir=$(fresh_dir data)

# converse INPUT: one run of tavik in the data directory, fed INPUT.
converse() {
  local status=0
  (cd "$dir" && printf "$1" | timeout 30 "$tavik" >"$dir/out.log" 2>&1) || status=$?
  [[ $status -eq 0 ]] || { cat "$dir/out.log" >&2; fail "tavik exited with $status on: $1"; }
}

printf 'BIG\r\n' >"$dir/ad.TVK"                          # the test's own adjective list

# A new user; two lines with noun phrases (an article, an intensifier, an
# adjective), AN stored as "a" in the frame. A line after the first of a
# conversation starts with a capital: it may be learned as the reply to
# Tavik's answer, which capitalises it.
converse 'Ann\nI saw an elephant in the zoo\nThe very big dog barks\nbye\n'
expect_bytes people.TVK 'Ann\r\n' "new user"
expect_bytes nouns.TVK 'elephant\r\nzoo\r\ndog\r\n' "first conversation"
expect_bytes sent.TVK 'I saw a \r\nin the zoo \r\nThe very big \r\nbarks \r\n' "first conversation"

# The same user in another case is not added again; a known noun in another
# case adds nothing; two blanks after an article make the empty word the noun;
# a line without an article teaches no frame.
converse 'ann\nthe DOG sleeps\nThe  cat\nhello there\nbye\n'
expect_bytes people.TVK 'Ann\r\n' "returning user"
expect_bytes nouns.TVK 'elephant\r\nzoo\r\ndog\r\n\r\n' "second conversation"
expect_bytes sent.TVK 'I saw a \r\nin the zoo \r\nThe very big \r\nbarks \r\nthe \r\nsleeps \r\nThe \r\ncat \r\n' \
  "second conversation"

# The name bye is never recorded; a new name is appended; a line that ends
# with an article makes the empty slot after it the noun of the frame.
converse 'bye\nI like the\nbye\n'
converse 'Bob\nbye\n'
expect_bytes people.TVK 'Ann\r\nBob\r\n' "bye and a new user"
expect_bytes nouns.TVK 'elephant\r\nzoo\r\ndog\r\n\r\n' "article at the end"
expect_bytes sent.TVK 'I saw a \r\nin the zoo \r\nThe very big \r\nbarks \r\nthe \r\nsleeps \r\nThe \r\ncat \r\nI like the \r\n\r\n' \
  "article at the end"

e2e_finish "analysis e2e: ok"
