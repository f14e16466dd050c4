#!/usr/bin/env bash
# One whole conversation with the real binary, through its plain console: a
# line for every kind of answer Tavik has. The script types one line at a
# time and reads the answer before it sends the next, so it can keep a copy
# of the data files as they stood before each turn; answers made from stored
# data (learned responses, facts, blind responses, the opening remark) are
# checked against those copies, every other answer against its list of
# texts. At the end the transcript must hold exactly the conversation, in its
# layout.
#
#   conversation_e2e.sh TAVIK TAVIK_INIT
set -u
tavik=$(realpath "$1")
tavik_init=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=answer_lists.sh
source "$here/answer_lists.sh"
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
e2e_start conversation-e2e
dir=$(fresh_dir data)
snap="$work/before"

pid=
before_cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null; fi
}

# --- The data set: a learned response, blind responses, people and facts. ---
crlf() { printf '%s\r\n' "$@"; }
crlf "Do you like pizza?" "Only with cheese" >"$dir/sr.TVK"
crlf "I like trains" "The moon is made of cheese" "Tell me a story" >"$dir/br.TVK"
crlf "Bob" >"$dir/people.TVK"
crlf "train" "boat" >"$dir/nouns.TVK"
crlf "I saw a " "at the station " >"$dir/sent.TVK"
# Bob told Tavik that Ann is very kind, that his dog is a poodle, and that a
# dog is an animal.
crlf "Ann " "my dog " "a dog " >"$dir/is1.TVK"
crlf "very kind " "a poodle " "an animal " >"$dir/is2.TVK"
crlf "Bob" "Bob" "Bob" >"$dir/is3.TVK"

# --- Reading the data copies. ---
# Lines of a copied file without their CR.
lines_of() { tr -d '\r' <"$snap/$1"; }
# The first 20 characters, upper-cased: how the memories compare texts.
key() { local t=${1:0:20}; printf '%s' "${t^^}"; }
upper_first() { printf '%s' "${1^}"; }

# The facts about KEY, both ways, as "teller<TAB>other side" lines.
facts_about() {
  local k i n
  k=$(key "$1")
  mapfile -t s1 < <(lines_of is1.TVK)
  mapfile -t s2 < <(lines_of is2.TVK)
  mapfile -t s3 < <(lines_of is3.TVK)
  n=${#s1[@]}
  for ((i = 0; i < n; i++)); do
    [[ "$(key "${s1[i]}")" == "$k" ]] && printf '%s\t%s\n' "${s3[i]}" "${s2[i]}"
  done
  for ((i = 0; i < n; i++)); do
    [[ "$(key "${s2[i]}")" == "$k" ]] && printf '%s\t%s\n' "${s3[i]}" "${s1[i]}"
  done
}
# How a teller is named to the user: "you" for the user.
teller_for() {
  if [[ "$(key "$1")" == "$(key "$user")" ]]; then printf 'you'; else printf '%s' "$1"; fi
}

# A fact retold: its words (split at single blanks) with YOUR, MY, YOU and
# ME turned round for the teller, the first letter upper-cased, joined by
# blanks; the facts of this data set hold no punctuation or contractions.
reflect() {  # TELLER FACT
  local teller=$1 rest=$2 word words=() out=() k
  while [[ "$rest" == *" "* ]]; do
    words+=("${rest%% *}")
    rest=${rest#* }
  done
  words+=("$rest")
  for ((k = 0; k < ${#words[@]}; k++)); do
    word=${words[k]}
    case "${word^^}" in
      YOUR) word=my ;;
      MY) if [[ "${teller^^}" == YOU ]]; then word=your; else word="${teller}'s"; fi ;;
      YOU) word=me ;;
      ME) word=$teller ;;
    esac
    word=${word:0:20}
    ((k == 0)) && word=$(upper_first "$word")
    out+=("$word")
  done
  local IFS=' '
  printf '%s' "${out[*]}"
}

# The answers to "what is SUBJECT" (SUBJECT with its final blank) from the
# copied facts.
definition_texts() {  # SUBJECT VERB
  local teller fact t r
  while IFS=$'\t' read -r teller fact; do
    t=$(teller_for "$teller")
    r=$(reflect "$t" "$(upper_first "$fact")")
    printf '%s\n' "$r" "I believe the answer to that question is: $r" "According to $t, $1$2 $r"
  done < <(facts_about "$1")
}

# What a stored line of sr answers for a line typed.
learned_responses() {  # LINE
  local k i
  k=$(key "$1")
  mapfile -t sr < <(lines_of sr.TVK)
  for ((i = 0; i + 1 < ${#sr[@]}; i += 2)); do
    [[ "$(key "${sr[i]}")" == "$k" ]] && printf '%s\n' "${sr[i + 1]}"
  done
}

# A blind response: a stored line, or a sentence built from a frame and a
# noun, or a remark about someone else in the people file.
blind_texts() {
  lines_of br.TVK
  mapfile -t sent < <(lines_of sent.TVK)
  mapfile -t nouns < <(lines_of nouns.TVK)
  ((${#nouns[@]})) || nouns=("")
  local i noun before after article
  for ((i = 0; i < ${#sent[@]}; i += 2)); do
    before=$(upper_first "${sent[i]%?}")
    after=${sent[i + 1]:-}
    for noun in "${nouns[@]}"; do
      article=
      [[ "${noun:0:1}" == [AEIOUaeiou] && "${before: -1}" == [Aa] ]] && article=n
      printf '%s\n' "$before$article $noun $after"
    done
  done
  local name
  while IFS= read -r name; do
    [[ -n "$name" && "$(key "$name")" != "$(key "$user")" ]] && person_texts "$name"
  done < <(lines_of people.TVK)
}

opening_remarks() {
  invitations
  local teller fact
  while IFS=$'\t' read -r teller fact; do
    printf '%s\n' "$(upper_first "$(teller_for "$teller")") told me that you are $fact"$'\b'"!"
  done < <(facts_about "$user ")
}

# --- Talking. ---
copy_data() {
  rm -rf "$snap"
  mkdir -p "$snap"
  cp "$dir"/*.TVK "$snap"/
}

next_line() {  # reads one line of the screen into $got, without typos
  if ! IFS= read -r -t 20 got <&"$from"; then
    echo "FAIL: no output from tavik (last line sent: '$sent_line')" >&2
    exit 1
  fi
  got=$(printf '%s' "$got" | untypo)
}

# expect_one_of WHAT TEXT LIST...: TEXT is "TAVIK> " and one of the list's
# texts. The list is read whole before the next turn copies the data again.
expect_one_of() {
  local what=$1 line=$2 texts
  shift 2
  mapfile -t texts < <("$@")
  [[ "$line" == "TAVIK> "* ]] && is_one_of "${line#TAVIK> }" < <(printf '%s\n' "${texts[@]}") ||
    fail "$what: '$line' is not one of: $(printf '%s|' "${texts[@]}")"
}

typed=()
answers=()
# say LINE LIST...: types LINE, reads the echo and the answer, and checks the
# answer against the list (computed from the data as it stood before).
say() {
  local line=$1
  shift
  copy_data
  sent_line=$line
  printf '%s\n' "$line" >&"$to"
  next_line
  [[ "$got" == "ANN> $line" ]] || fail "echo of '$line': '$got'"
  next_line
  expect_one_of "answer to '$line'" "$got" "$@"
  typed+=("$line")
  answers+=("${got#TAVIK> }")
}

user=Ann
cd "$dir" || exit 1
copy_data
mkfifo "$work/to" "$work/from"
"$tavik" <"$work/to" >"$work/from" &
pid=$!
exec {to}>"$work/to" {from}<"$work/from"
sent_line="(start)"
next_line
[[ "$got" == "  TAVIK v2.11" ]] || fail "title: '$got'"
next_line
[[ "$got" == "TAVIK> Hello, I'm Tavik!  What's your name?" ]] || fail "hello: '$got'"
printf 'ann\n' >&"$to"
next_line
[[ "$got" == "> ann" ]] || fail "name echo: '$got'"
next_line
greeting=$got
expect_one_of "greeting" "$greeting" intro_greetings Ann
next_line
remark=$got
expect_one_of "opening remark" "$remark" opening_remarks

say "hello there" greetings
say "" silence_texts Ann
say "Do you like pizza?" learned_responses "Do you like pizza?"
say "nice weather today" weather_texts
say "I like music" music_texts
before_time=$(date +%-H:%M)
say "what time is it" clock_texts "$before_time" "$(date +%-H:%M)"
say "who are you" about_tavik_questions
say "what is my dog" definition_texts "my dog " is
say "is a dog an animal" yes_texts
say "he is very smart" about_someone he is smart him
say "I saw Bob yesterday" person_texts Bob
say "do you like cheese" do_you_texts
say "will you marry me" will_you_texts "marry me "
say "the sky is blue" something_is blue sky
say "you are stupid" insult_texts
say "you are silly" about_tavik silly
say "I am happy" about_the_user happy
say "I ate an apple" noun_texts apple n
say "yes" affirmations
say "no" negatives Ann
say "I think so" about_himself Ann
say "why" other_questions
say "purple elephants dance" blind_texts
blind=${answers[-1]}
said_stored=0
for e in '' ' :)' ' ;)' ' :O'; do
  grep -qxF -- "${blind%"$e"}" <(lines_of br.TVK) && said_stored=1
done
if ((said_stored)); then
  say "do not say that" unlearn_texts Ann
  # The stored blind response that the user refused is gone.
  (($(tr -d '\r' <"$dir/br.TVK" | wc -l) == $(lines_of br.TVK | wc -l) - 1)) ||
    fail "the refused blind response was not removed"
else
  say "do not say that" printf '%s\n' "You don't control me!!"
  cmp -s "$dir/br.TVK" "$snap/br.TVK" || fail "a refusal changed the blind responses"
fi
say "bye" farewells Ann
wait "$pid"
status=$?
pid=
[[ $status == 0 ]] || fail "exit status $status"

# --- The transcript: the header, the two opening lines, then every turn. ---
mapfile -t transcript < <(tr -d '\r' <"$dir/TAVIK.TXT")
header_re='^\*\*\*Transcript of ([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})\.\.\. starting at [0-9]{1,2}:[0-9]{2}$'
[[ "${transcript[0]}" == "" ]] || fail "transcript line 1 is not empty: '${transcript[0]}'"
[[ "${transcript[1]}" =~ $header_re ]] || fail "transcript line 2: '${transcript[1]}'"
[[ "${transcript[1]}" == "***Transcript of $(date +%-m/%-d/%Y)... "* ]] ||
  fail "transcript date: '${transcript[1]}'"
[[ "${transcript[2]}" == "***Talking to: Ann" ]] || fail "transcript line 3: '${transcript[2]}'"
[[ "${transcript[3]}" == "$greeting" ]] || fail "transcript line 4: '${transcript[3]}'"
[[ "${transcript[4]}" == "$remark" ]] || fail "transcript line 5: '${transcript[4]}'"
n=${#typed[@]}
((${#transcript[@]} == 5 + 2 * n)) || fail "transcript has ${#transcript[@]} lines, not $((5 + 2 * n))"
for ((i = 0; i < n; i++)); do
  # A line learned as a response to Tavik's previous answer is stored, and
  # logged, with its first letter upper-cased.
  user_line=${transcript[5 + 2 * i]}
  [[ "$user_line" == "ANN> ${typed[i]}" || "$user_line" == "ANN> $(upper_first "${typed[i]}")" ]] ||
    fail "transcript turn $((i + 1)): '$user_line' for '${typed[i]}'"
  [[ "${transcript[6 + 2 * i]}" == "TAVIK> ${answers[i]}" ]] ||
    fail "transcript answer $((i + 1)): '${transcript[6 + 2 * i]}', on the screen '${answers[i]}'"
done

e2e_finish "conversation e2e: ok"
