#include "respond/respond.h"

#include <array>
#include <string_view>

#include "memory/blind_responses.h"
#include "respond/rules.h"

namespace tavik {

namespace {

// The answer rules in priority order, indexed by rule number. Slot 0 stands
// for every number outside 1..22.
const std::array<const Rule*, kLastRule + 1> kRules = {
    &kCatchAll,            // 0
    &kFarewell,            // 1
    &kLearnedResponse,     // 2
    &kGreeting,            // 3
    &kWeather,             // 4
    &kMusic,               // 5
    &kClock,               // 6
    &kQuestionAboutTavik,  // 7
    &kDefinition,          // 8
    &kYesNoQuestion,       // 9
    &kAboutSomeone,        // 10
    &kAboutAPerson,        // 11
    &kDoYou,               // 12
    &kWillYou,             // 13
    &kSomethingIs,         // 14
    &kInsult,              // 15
    &kAboutTavik,          // 16
    &kAboutTheUser,        // 17
    &kNoun,                // 18
    &kAffirmation,         // 19
    &kNegative,            // 20
    &kAboutHimself,        // 21
    &kOtherQuestion,       // 22
};

const Rule& RuleNumbered(int rule) {
  return rule >= 1 && rule <= kLastRule ? *kRules[static_cast<size_t>(rule)] : *kRules[0];
}

// "n" when the word begins with a vowel, so that "a" + article reads "an".
std::string_view ArticleFor(const Word20& word) {
  const char c = word[0];
  return c != '\0' && std::string_view("AEIOUaeiou").find(c) != std::string_view::npos ? "n" : "";
}

constexpr std::string_view kEmoticons[] = {":)", ";)", ":O"};

}  // namespace

Line255 PickEmoticon(RunContext& state) {
  return kEmoticons[static_cast<size_t>(state.random.Draw(3))];
}

void TryRule(RunContext& state, ParsedSentence& sentence, int rule, bool& answered,
             Line255& reply) {
  state.last_blind_line = 0;
  Line255 working;
  const Rule& chosen = RuleNumbered(rule);
  // The bound is taken once: a rule that replaces the sentence (a definition
  // question answered from a fact) lets the scan go on over the new words up
  // to the old count.
  const int bound = sentence.count;
  if (state.trace != nullptr) state.trace->source.clear();
  int last_firing = 0;
  for (int i = 1; i <= bound; ++i) {
    Scan scan{state, sentence, i, ArticleFor(sentence.Word(i)), working};
    if (!chosen.fires(scan)) continue;
    if (chosen.learns) BlindResponse(state, sentence.as_typed, false);
    chosen.answer(scan);
    last_firing = i;
  }
  if (working.empty()) return;
  if (state.trace != nullptr) {
    state.trace->rule = rule;
    state.trace->position = last_firing;
  }
  if (state.random.Draw(20) == 0) {
    Line255 decorated;
    decorated.Append(kMarkChar);
    decorated.Append(working);
    decorated.Append(' ');
    decorated.Append(PickEmoticon(state));
    working = decorated;
  }
  answered = true;
  reply = working;
}

}  // namespace tavik
