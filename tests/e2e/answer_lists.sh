# Tavik's fixed answer texts, for the end-to-end checks (sourced).
#
# Each function prints the texts of one list, one per line, with the words it
# is given spliced in. `is_one_of TEXT` then tells whether TEXT, as shown on
# the screen or in the transcript (no mark character), is one of the texts
# read from stdin, either as it stands or decorated with a blank and an
# emoticon.

weekdays=(Sunday Monday Tuesday Wednesday Thursday Friday Saturday)

is_one_of() {  # TEXT < texts
  local text=$1 candidate
  while IFS= read -r candidate; do
    [[ "$text" == "$candidate" ]] && return 0
    for e in ':)' ';)' ':O'; do
      [[ "$text" == "$candidate $e" ]] && return 0
    done
  done
  return 1
}

intro_greetings() {  # NAME
  printf '%s\n' "I'm your new best friend, $1!!" "Good morning, $1!!" "Good afternoon, $1!!" \
    "Good evening, $1!!"
}
invitations() {
  printf '%s\n' "Feel free to talk to me about anything... " \
    "Let's talk about whatever is on your mind..."
}
silence_texts() {  # NAME
  printf '%s\n' "Your silence disturbs me, $1." "Is there something you want to tell me, $1?" \
    "Is there something you're not telling me, $1?" "I don't like this silent treatment..."
}

# Rule 1 to rule 6.
farewells() {  # NAME
  printf '%s\n' "Bye!" "See you later!" "Talk to you later, $1!!"
  local day
  for day in "${weekdays[@]}"; do printf '%s\n' "Have a great $day!"; done
}
greetings() { printf '%s\n' "Hi there!" "Hey, how's it going?"; }
weather_texts() {
  printf '%s\n' "It is great here.  How about where you are?" "I HATE it... too cold!" \
    "I HATE it... too hot!"
}
music_texts() {
  printf '%s\n' "I love music.  What's your favorite type?  Mine is classical." \
    "Music is good by me.  I like Metallica, how about you?" "Music just isn't for me, sorry..."
}
clock_texts() {  # TIME...
  local t
  for t in "$@"; do
    printf '%s\n' "Let's see... it is $t." "Well, it's $t." "Looks like $t." \
      "It's just about $t... do you have somewhere to be?"
  done
}

# Rules 7 to 9.
about_tavik_questions() {
  printf '%s\n' "I'm Tavik, and I'm okay!" "Let's just talk about you." \
    "Don't get me started talking about myself!"
}
no_fact_texts() {
  printf '%s\n' "I don't know the answer to that question..." "Beats me..." \
    "Maybe you should tell me the answer..."
}
yes_texts() {
  printf '%s\n' "I believe so..." "Absolutely." "From what I've heard, yes." \
    "As sure as the nose on my face."
}
no_texts() {
  printf '%s\n' "Never, never, never!" "Not as far as I know!" "Not no way... not no how!!" \
    "I could sit here all day and ponder THAT question!" "It's possible, but not likely." \
    "Hmm... what do you think?"
}

# Rules 10, 11, 14, 16, 17 and 18.
about_someone() {  # WHO VERB WORD OBJECT
  printf '%s\n' "Yes, $1 $2 $3." "If you think $1 $2 $3, that's your problem." \
    "When I think of the word \"$3\", I think of $4."
}
person_texts() {  # NAME
  printf '%s\n' "$1 is my best friend!" "Do you know $1?" "$1 annoys me..." \
    "Are you in love with $1?" "Have you talked to $1 lately?"
}
something_is() {  # WORD BEFORE
  printf '%s\n' "\"$1\" has nothing to do with $2!" "I agree... $1, $1, $1!!" \
    "I guess you could say that..." "Thanks for stating the obvious!"
}
about_tavik() {  # REST
  printf '%s\n' "Maybe you're really $1..." "Would you still be my best friend if I was $1?" \
    "Sometimes a guy just has to be $1!" "Does it disturb you that I'm $1?" \
    "Well, I give the people what they want!"
}
about_the_user() {  # WORD
  printf '%s\n' "I'm $1, too!" "I never thought I'd meet someone who was $1!" \
    "Thanks for telling me..." "You WISH you were $1!"
}
noun_texts() {  # NOUN ARTICLE
  printf '%s\n' "Can I have your $1?" "Tell me about a$2 $1." "I think I used to have a$2 $1."
}

# Rules 12, 13, 15, 19 to 22.
do_you_texts() {
  printf '%s\n' "Yes, of course I do." "No, I don't." "I sure do!" "Me?  Never!" \
    "I think the real question is, do you?"
}
will_you_texts() {  # REST (with its final blank)
  printf '%s\n' "Only if you $1first!" "No, I never will!" "Not for a million dollars!" \
    "Maybe, if you persuade me enough..."
}
insult_texts() {
  printf '%s\n' "You take that back!" "That's not true." "So are you!" \
    "That wasn't nice at all..." "Yes, but the same could be said about you." \
    "Look who's talking!"
}
affirmations() {
  printf '%s\n' "How can you be so sure of that?" "Hooray for you" "Great!!" "Well la-dee-da!"
}
negatives() {  # NAME
  printf '%s\n' "Why must you be so negative, $1?" "Let's look on the positive side of things..." \
    "Think positively!!" "There's always a possibility."
}
about_himself() {  # NAME
  printf '%s\n' "I'm sure of that..." "Really?" "That's odd..." \
    "You sure like to talk about yourself, $1!"
}
other_questions() {
  printf '%s\n' "I think that's a question you should be asking yourself..." \
    "Not too sure about that one..." "Don't ask me..." "I'm not sure... let's discuss it." \
    "I wish I knew!"
}

# The answers to DO NOT SAY THAT.
unlearn_texts() {  # NAME
  printf '%s\n' "Okay!" "Whatever you say!" "If you say so, $1!"
}
