#!/usr/bin/env bash
# Two conversations with a fixed seed, pinned byte for byte: everything on
# the screen (typos and backspaces included) and every file Tavik learned
# into. Any change in which draws are made, in what order, or in a text,
# shows here. The seed was chosen so that no answer depends on the clock (no
# greeting by the part of the day, no weekday), so only the transcript
# header would differ from run to run, and it is checked apart.
#
#   seeded_e2e.sh TAVIK TAVIK_INIT
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start seeded-e2e
dir=$(fresh_dir data)
printf '%s\n' Ann hello 'my dog is very cute' 'what is my dog' 'Bob is funny' \
  'do you like music?' 'you are silly' 'bye now' Bob 'what is my dog' 'I am happy' bye |
  "$tavik" -C "$dir" --seed 16 >"$work/screen" 2>&1
status=$?
[[ $status == 0 ]] || fail "exit status $status"
cmp -s "$here/seeded_conversation.out" "$work/screen" || {
  fail "the screen differs"
  diff <(cat -A "$here/seeded_conversation.out") <(cat -A "$work/screen") | head -20 >&2
}

expect_file() {  # NAME CONTENT (printf format)
  # shellcheck disable=SC2059
  cmp -s "$dir/$1" <(printf "$2") || {
    fail "$1 differs"
    cat -A "$dir/$1" >&2
  }
}
# The user's line is capitalised when it is learned as the reply to Tavik's
# answer, before it is parsed, so the fact keeps the capital.
expect_file is1.TVK 'My dog \r\nBob \r\n'
expect_file is2.TVK 'very cute \r\nfunny \r\n'
expect_file is3.TVK 'Ann\r\nAnn\r\n'
expect_file br.TVK '\r\nWhat is my dog\r\nBob is funny\r\n'
expect_file sr.TVK "Hey, how's it going?\r\nMy dog is very cute\r\nVery cute \r\nBob is funny\r\n"
expect_file people.TVK 'Ann\r\nBob\r\n'
expect_file nouns.TVK ''
expect_file sent.TVK ''
expect_file pause.TVK '0\r\n5\r\n10\r\n15\r\n1\r\n'

# The transcript: the screen's conversation lines without typos, each
# conversation after its header; the opening remark keeps its backspace.
header_re='^\*\*\*Transcript of [0-9]{1,2}/[0-9]{1,2}/[0-9]{4}\.\.\. starting at [0-9]{1,2}:[0-9]{2}$'
mapfile -t logged < <(tr -d '\r' <"$dir/TAVIK.TXT")
[[ "${logged[1]}" =~ $header_re && "${logged[20]}" =~ $header_re ]] ||
  fail "transcript headers: '${logged[1]}', '${logged[20]}'"
expected=(
  "" "${logged[1]}" "***Talking to: Ann"
  "TAVIK> I'm your new best friend, Ann!!" "TAVIK> Feel free to talk to me about anything... "
  "ANN> hello" "TAVIK> Hey, how's it going?"
  "ANN> My dog is very cute" "TAVIK> \"cute\" has nothing to do with dog!"
  "ANN> what is my dog" "TAVIK> Very cute "
  "ANN> Bob is funny" "TAVIK> \"funny\" has nothing to do with Bob!"
  "ANN> do you like music?" "TAVIK> Music just isn't for me, sorry..."
  "ANN> you are silly" "TAVIK> Well, I give the people what they want!"
  "ANN> bye now" "TAVIK> Bye!"
  "" "${logged[20]}" "***Talking to: Bob"
  "TAVIK> I'm your new best friend, Bob!!" $'TAVIK> Ann told me that you are funny \b!'
  "BOB> what is my dog" "TAVIK> According to Ann, my dog is Very cute "
  "BOB> I am happy" "TAVIK> I never thought I'd meet someone who was happy!"
  "BOB> bye" "TAVIK> Bye!"
)
[[ "$(printf '%s\n' "${logged[@]}")" == "$(printf '%s\n' "${expected[@]}")" ]] || {
  fail "the transcript differs"
  diff <(printf '%s\n' "${expected[@]}" | cat -A) <(printf '%s\n' "${logged[@]}" | cat -A) >&2
}

e2e_finish "seeded e2e: ok"
