// The shared helpers of the rules, the learned response (rule 2), the
// greeting (rule 3) and the catch-all.

#include <string_view>

#include "memory/blind_responses.h"
#include "memory/stimulus_response.h"
#include "respond/rules.h"
#include "text/utf8.h"

namespace tavik {

Line255 JoinWords(const ParsedSentence& sentence, int first, int last) {
  Line255 text;
  for (int k = first; k <= last; ++k) {
    text.Append(sentence.Word(k));
    text.Append(' ');
  }
  return text;
}

void DropLastCharacter(Line255& text) {
  if (!text.empty()) text.Truncate(Utf8SafePrefix(text.view(), text.size() - 1));
}

int SkipIntensifiers(const ParsedSentence& sentence, int from, int limit) {
  int j = from;
  while (sentence.Tag(j) == WordCategory::kModifier && j < limit) ++j;
  return j;
}

namespace {

bool Always(const Scan&) {
  return true;
}

}  // namespace

// Rule 2: what a user once replied when Tavik said this line. The lookup
// depends only on the line as typed, so every position finds the same.
constinit const Rule kLearnedResponse = {
    .fires = Always,
    .learns = false,
    .answer = [](Scan& s) { RecallReplyToRemark(s.state, s.sentence, s.answer); },
};

// Rule 3: a greeting word.
constexpr std::string_view kGreetings[] = {
    "Hi there!",
    "Hey, how's it going?",
};
constinit const Rule kGreeting = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kGreeting; },
    .learns = false,
    .answer = [](Scan& s) { s.answer = s.Pick(kGreetings); },
};

// The catch-all, for every rule number above the last: a blind response,
// chosen afresh at every position. Each call learns from the line as well,
// so no separate learning call is made. The last position's text stands,
// and last_blind_line is what that call set.
constinit const Rule kCatchAll = {
    .fires = Always,
    .learns = false,
    .answer = [](Scan& s) { s.answer = BlindResponse(s.state, s.sentence.as_typed, true); },
};

}  // namespace tavik
