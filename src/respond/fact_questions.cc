// Questions answered from the stored facts: about Tavik himself (rule 7),
// "what is X" (rule 8) and "is X Y" (rule 9), and RetellFact, which retells a
// fact from the current user's point of view.

#include "respond/fact_questions.h"

#include <algorithm>
#include <string_view>

#include "analysis/parser.h"
#include "memory/facts.h"
#include "respond/rules.h"
#include "text/convert.h"
#include "text/fill.h"

namespace tavik {

Line255 RetellFact(RunContext& state, ParsedSentence& sentence) {
  Line255 result;
  const bool teller_is_user = UpperWord(state.teller) == "YOU";
  for (int i = 1; i <= sentence.count; ++i) {
    Word20& word = sentence.words[static_cast<size_t>(i)];
    const Word20 upper = UpperWord(word);
    if (upper == "YOUR") {
      word = "my";
    } else if (upper == "MY") {
      if (teller_is_user) {
        word = "your";
      } else {
        Word20 owner(state.teller);
        owner.Append("'s");
        word = owner;
      }
    } else if (upper == "YOU") {
      word = "me";
    } else if (upper == "ME") {
      word = state.teller;
    }
    if (i == 1) UpperCaseFirst(word);
    result.Append(word);
    result.Append(' ');
  }
  DropLastCharacter(result);
  return result;
}

// Rule 7: "who are you", "what is yourself". All three texts begin with the
// mark, so the user's reply is not learned.
constexpr std::string_view kQuestionAboutTavikTexts[] = {
    "\016I'm Tavik, and I'm okay!",
    "\016Let's just talk about you.",
    "\016Don't get me started talking about myself!",
};
constinit const Rule kQuestionAboutTavik = {
    .fires =
        [](const Scan& s) {
          return s.Tag() == WordCategory::kQuestion && s.Tag(1) == WordCategory::kDefinition &&
                 s.Tag(2) == WordCategory::kTavik;
        },
    .learns = false,
    .answer = [](Scan& s) { s.answer = s.Pick(kQuestionAboutTavikTexts); },
};

// Rule 8: "what is X", answered with a stored fact about X, retold from the
// point of view of whoever taught it. The sentence is replaced by the fact
// and parsed again; the scan goes on over the fact's words.
constexpr std::string_view kNoFactTexts[] = {
    "I don't know the answer to that question...",
    "Beats me...",
    "Maybe you should tell me the answer...",
};
// {0} the teller, {1} the question's subject, {2} its verb.
constexpr std::string_view kLeadIns[] = {
    "",
    "According to {0}, {1}{2} ",
    "I believe the answer to that question is: ",
};
constinit const Rule kDefinition = {
    .fires =
        [](const Scan& s) {
          return s.Tag() == WordCategory::kQuestion && s.Tag(1) == WordCategory::kDefinition;
        },
    .learns = true,
    .answer =
        [](Scan& s) {
          RunContext& state = s.state;
          const Line255 subject = JoinWords(s.sentence, s.i + 2, s.sentence.count);
          const int32_t k = 1 + s.Draw(CountFactsAbout(state, subject));
          const Line255 fact = FactAbout(state, subject, k, true);
          if (fact.empty()) {
            s.answer = s.Pick(kNoFactTexts);
            return;
          }
          if (state.trace != nullptr) state.trace->source = state.trace->last_fact;
          if (state.teller == "***") {  // a fixed answer: the user's name, today, ...
            s.answer = fact;
            return;
          }
          s.sentence.line = fact;
          const Word20 verb = s.Word(1);
          const Line255 lead_in(Fill(s.Pick(kLeadIns), {state.teller, subject, verb}));
          ParseSentence(state, s.sentence);
          Line255 answer = lead_in;
          answer.Append(RetellFact(state, s.sentence));
          s.answer = answer;
        },
};

// Rule 9: "is a dog an animal". Every split of the words after the verb
// into X and Y is tried both ways: yes when a fact about X contains Y, or a
// fact about Y contains X (on their first 20 characters, in upper case).
constexpr std::string_view kNoTexts[] = {
    "Never, never, never!",           "Not as far as I know!",
    "Not no way... not no how!!",     "I could sit here all day and ponder THAT question!",
    "It's possible, but not likely.", "Hmm... what do you think?",
};
constexpr std::string_view kYesTexts[] = {
    "I believe so...",
    "Absolutely.",
    "From what I've heard, yes.",
    "As sure as the nose on my face.",
};

namespace {

// Whether some fact about `key` contains `part`. Each fact is looked at as
// FactAbout gives it, and teller and the trace are left as the look-up of
// the last one leaves them. Without `wanted_yet` the answer is not needed:
// only those effects are had (false is returned).
bool FactContains(RunContext& state, const Line255& key, const Line255& part, bool wanted_yet) {
  const Word20 wanted = UpperWord(part);
  // One look at the fact files for all of the key's facts.
  FactReader facts(state);
  if (state.trace != nullptr) {
    // Traced, each fact is looked up as FactAbout does, for the trace.
    const int32_t count = facts.CountFactsAbout(key);
    bool found = false;
    for (int32_t k = 1; k <= count; ++k) {
      if (UpperWord(facts.FactAbout(key, k, true)).view().find(wanted.view()) !=
          std::string_view::npos) {
        found = true;
        state.trace->source = state.trace->last_fact;
      }
    }
    return found;
  }
  // Otherwise only the last look-up's effects remain to be had; the others
  // are needed for their keys alone, and only while the answer is open:
  // whether some fact's other side holds the part, which the distinct keys
  // of the other sides tell.
  const int32_t count = facts.CountFactsAbout(key);
  if (count <= 0) return false;
  facts.FactAbout(key, count, true);
  if (!wanted_yet) return false;
  const std::vector<Word20> sides = facts.OtherSideKeys(key);
  return std::any_of(sides.begin(), sides.end(), [&](const Word20& side) {
    return side.view().find(wanted.view()) != std::string_view::npos;
  });
}

}  // namespace

constinit const Rule kYesNoQuestion = {
    .fires = [](const Scan& s) { return s.i == 1 && s.Tag() == WordCategory::kDefinition; },
    .learns = true,
    .answer =
        [](Scan& s) {
          const int m = s.sentence.count;
          bool yes = false;
          for (int j = 2; j <= m - 1; ++j) {
            const Line255 left = JoinWords(s.sentence, 2, j);
            const Line255 right = JoinWords(s.sentence, j + 1, m);
            // Once the answer is yes, the look-ups are made for their
            // effects on the teller alone.
            if (FactContains(s.state, left, right, !yes)) yes = true;
            if (FactContains(s.state, right, left, !yes)) yes = true;
          }
          s.answer = yes ? s.Pick(kYesTexts) : s.Pick(kNoTexts);
        },
};

}  // namespace tavik
