// Reactions to the mood of a sentence: questions put to Tavik with do
// (rule 12) and with will or would (rule 13), insults (rule 15), yes
// (rule 19), no (rule 20), the word I (rule 21) and any other question
// (rule 22).

#include <string_view>

#include "respond/rules.h"
#include "text/convert.h"
#include "text/fill.h"

namespace tavik {

// Rule 12: "do you ...", unless a question word comes just before (why do
// you ...).
constexpr std::string_view kDoYouTexts[] = {
    "Yes, of course I do.",
    "No, I don't.",
    "I sure do!",
    "Me?  Never!",
    "I think the real question is, do you?",
};
constinit const Rule kDoYou = {
    .fires =
        [](const Scan& s) {
          return s.Tag() == PlainWord("DO") && s.Tag(1) == WordCategory::kTavik &&
                 s.Tag(-1) != WordCategory::kQuestion;
        },
    .learns = true,
    .answer = [](Scan& s) { s.answer = s.Pick(kDoYouTexts); },
};

// Rule 13: "will you ..." or "would you ...". {0} the words after "you",
// each followed by a blank.
constexpr std::string_view kWillYouTexts[] = {
    "Only if you {0}first!",
    "No, I never will!",
    "Not for a million dollars!",
    "Maybe, if you persuade me enough...",
};
constinit const Rule kWillYou = {
    .fires =
        [](const Scan& s) {
          return s.Tag() == WordCategory::kWill && s.Tag(1) == WordCategory::kTavik &&
                 s.Tag(-1) != WordCategory::kQuestion;
        },
    .learns = true,
    .answer =
        [](Scan& s) {
          const Line255 rest = JoinWords(s.sentence, s.i + 2, s.sentence.count);
          s.answer = Fill(s.Pick(kWillYouTexts), {rest});
        },
};

// Rule 15: an insult, or the word stupid whatever its tag.
constexpr std::string_view kInsultTexts[] = {
    "You take that back!",
    "That's not true.",
    "So are you!",
    "That wasn't nice at all...",
    "Yes, but the same could be said about you.",
    "Look who's talking!",
};
constinit const Rule kInsult = {
    .fires =
        [](const Scan& s) {
          return s.Tag() == WordCategory::kInsult || UpperWord(s.Word()) == "STUPID";
        },
    .learns = true,
    .answer = [](Scan& s) { s.answer = s.Pick(kInsultTexts); },
};

// Rule 19: a yes word.
constexpr std::string_view kAffirmationTexts[] = {
    "How can you be so sure of that?",
    "Hooray for you",
    "Great!!",
    "Well la-dee-da!",
};
constinit const Rule kAffirmation = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kAffirmative; },
    .learns = true,
    .answer = [](Scan& s) { s.answer = s.Pick(kAffirmationTexts); },
};

// Rule 20: a no word. {0} the user's name.
constexpr std::string_view kNegativeTexts[] = {
    "Why must you be so negative, {0}?",
    "Let's look on the positive side of things...",
    "Think positively!!",
    "There's always a possibility.",
};
constinit const Rule kNegative = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kNegative; },
    .learns = true,
    .answer = [](Scan& s) { s.answer = Fill(s.Pick(kNegativeTexts), {s.state.user_name}); },
};

// Rule 21: the word I (in no category, so tagged with itself). {0} the
// user's name.
constexpr std::string_view kAboutHimselfTexts[] = {
    "I'm sure of that...",
    "Really?",
    "That's odd...",
    "You sure like to talk about yourself, {0}!",
};
constinit const Rule kAboutHimself = {
    .fires = [](const Scan& s) { return s.Tag() == PlainWord("I"); },
    .learns = true,
    .answer = [](Scan& s) { s.answer = Fill(s.Pick(kAboutHimselfTexts), {s.state.user_name}); },
};

// Rule 22: any question word that no earlier rule answered.
constexpr std::string_view kOtherQuestionTexts[] = {
    "I think that's a question you should be asking yourself...",
    "Not too sure about that one...",
    "Don't ask me...",
    "I'm not sure... let's discuss it.",
    "I wish I knew!",
};
constinit const Rule kOtherQuestion = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kQuestion; },
    .learns = true,
    .answer = [](Scan& s) { s.answer = s.Pick(kOtherQuestionTexts); },
};

}  // namespace tavik
