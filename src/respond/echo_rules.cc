// Statements answered with the user's own words in fixed frames: about
// someone (rule 10), naming a known person (rule 11), that something is
// something (rule 14), about Tavik (rule 16), about the user (rule 17) and
// nouns (rule 18).

#include "respond/echo_rules.h"

#include <string_view>

#include "memory/person_texts.h"
#include "respond/rules.h"
#include "text/convert.h"
#include "text/fill.h"

namespace tavik {

Word20 ObjectPronoun(const Word20& word) {
  const Word20 upper = UpperWord(word);
  if (upper == "HE") return "him";
  if (upper == "SHE") return "her";
  return word;
}

// Rule 10: "he is very smart", "Bob is nice". The pronoun is lower-cased in
// the sentence itself. {0} the pronoun or name, {1} the verb, {2} the first
// word after the verb that is no intensifier, {3} the object form of {0}.
constexpr std::string_view kAboutSomeoneTexts[] = {
    "Yes, {0} {1} {2}.",
    "If you think {0} {1} {2}, that's your problem.",
    "When I think of the word \"{2}\", I think of {3}.",
};
constinit const Rule kAboutSomeone = {
    .fires =
        [](const Scan& s) {
          return (s.Tag() == WordCategory::kPronoun || s.Tag() == WordCategory::kName) &&
                 s.Tag(1) == WordCategory::kDefinition && s.Tag(2) != WordCategory::kNounMarker &&
                 s.i + 1 < s.sentence.count;
        },
    .learns = true,
    .answer =
        [](Scan& s) {
          Word20& who = s.sentence.words[static_cast<size_t>(s.i)];
          if (s.Tag() == WordCategory::kPronoun) who = Add32UpToZ(who);
          const int j = SkipIntensifiers(s.sentence, s.i + 2);
          s.answer = Fill(s.Pick(kAboutSomeoneTexts),
                          {who, s.Word(1), s.sentence.Word(j), ObjectPronoun(who)});
        },
};

// Rule 11: the name of someone Tavik knows.
constinit const Rule kAboutAPerson = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kName; },
    .learns = true,
    .answer = [](Scan& s) { s.answer = Fill(s.Pick(kPersonTexts), {s.Word()}); },
};

// Rule 14: "the sky is blue". The first two texts begin with the mark, so
// the user's reply to them is not learned. {0} the first word after the
// verb that is no intensifier, {1} the word before the verb.
constexpr std::string_view kSomethingIsTexts[] = {
    "\016\"{0}\" has nothing to do with {1}!",
    "\016I agree... {0}, {0}, {0}!!",
    "I guess you could say that...",
    "Thanks for stating the obvious!",
};
constinit const Rule kSomethingIs = {
    .fires =
        [](const Scan& s) {
          return s.Tag() == WordCategory::kDefinition && s.i > 1 && s.i < s.sentence.count &&
                 s.Tag(-1) != WordCategory::kQuestion && s.Tag(-1) != WordCategory::kTavik &&
                 s.Tag(1) != WordCategory::kNounMarker;
        },
    .learns = true,
    .answer =
        [](Scan& s) {
          const int j = SkipIntensifiers(s.sentence, s.i + 1);
          s.answer = Fill(s.Pick(kSomethingIsTexts), {s.sentence.Word(j), s.Word(-1)});
        },
};

// Rule 16: "you are silly". {0} the words after the verb, blank-separated.
constexpr std::string_view kAboutTavikTexts[] = {
    "Maybe you're really {0}...",
    "Would you still be my best friend if I was {0}?",
    "Sometimes a guy just has to be {0}!",
    "Does it disturb you that I'm {0}?",
    "Well, I give the people what they want!",
};
constinit const Rule kAboutTavik = {
    .fires =
        [](const Scan& s) {
          return s.Tag() == WordCategory::kTavik && s.Tag(1) == WordCategory::kDefinition &&
                 s.i + 1 < s.sentence.count;
        },
    .learns = true,
    .answer =
        [](Scan& s) {
          Line255 rest = JoinWords(s.sentence, s.i + 2, s.sentence.count);
          DropLastCharacter(rest);  // the final blank
          s.answer = Fill(s.Pick(kAboutTavikTexts), {rest});
        },
};

// Rule 17: "I am happy", "I'm very tired". Without a word after "am" one of
// the first list; otherwise one of the second, {0} the first word after
// "am" that is no intensifier, or the last word.
constexpr std::string_view kAboutTheUserBareTexts[] = {
    "So am I!",
    "I don't agree with that...",
    "Thanks for telling me...",
    "Sure, sure, sure...",
};
constexpr std::string_view kAboutTheUserTexts[] = {
    "I'm {0}, too!",
    "I never thought I'd meet someone who was {0}!",
    "Thanks for telling me...",
    "You WISH you were {0}!",
};
constinit const Rule kAboutTheUser = {
    .fires =
        [](const Scan& s) { return s.Tag() == PlainWord("AM") && s.Tag(-1) == PlainWord("I"); },
    .learns = true,
    .answer =
        [](Scan& s) {
          if (s.i + 1 > s.sentence.count) {
            s.answer = s.Pick(kAboutTheUserBareTexts);
            return;
          }
          const int j = SkipIntensifiers(s.sentence, s.i + 1, s.sentence.count);
          s.answer = Fill(s.Pick(kAboutTheUserTexts), {s.sentence.Word(j)});
        },
};

// Rule 18: the noun of a noun phrase. {0} the noun, {1} its article ("n"
// before a vowel).
constexpr std::string_view kNounTexts[] = {
    "Can I have your {0}?",
    "Tell me about a{1} {0}.",
    "I think I used to have a{1} {0}.",
};
constinit const Rule kNoun = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kNoun; },
    .learns = true,
    .answer =
        [](Scan& s) {
          s.answer = Fill(s.Pick(kNounTexts), {s.Word(), s.article});
        },
};

}  // namespace tavik
