#pragma once

#include <cstddef>
#include <string_view>

#include "services/run_context.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {

// What an answer rule sees at one word position of the scan: the sentence
// (which a rule may change), the position i, the article of word i ("n"
// before a vowel, else empty) and the working answer, which a firing
// overwrites.
struct Scan {
  RunContext& state;
  ParsedSentence& sentence;
  int i;
  std::string_view article;
  Line255& answer;

  // Tag and word at i + offset; empty outside 1..30.
  WordTag Tag(int offset = 0) const { return sentence.Tag(i + offset); }
  const Word20& Word(int offset = 0) const { return sentence.Word(i + offset); }

  int Draw(int n) const { return state.random.Draw(n); }
  // One text of a list, the draw indexing it.
  template <size_t N>
  std::string_view Pick(const std::string_view (&texts)[N]) const {
    return texts[static_cast<size_t>(Draw(static_cast<int>(N)))];
  }
};

// One answer rule. Where `fires` holds, the rule makes the learning call
// when `learns` says so (the user's line is offered to the blind-response
// memory), then `answer` writes its text into the working answer.
struct Rule {
  bool (*fires)(const Scan&);
  bool learns;
  void (*answer)(Scan&);
};

// Words first..last of the sentence, each followed by one blank; empty when
// first > last.
Line255 JoinWords(const ParsedSentence& sentence, int first, int last);

// Removes the last character of `text` (a whole UTF-8 sequence, should a
// cut have left one last); nothing when it is empty.
void DropLastCharacter(Line255& text);

// The first position from `from` on whose tag is not MODX. With `limit`, j
// never moves past it.
int SkipIntensifiers(const ParsedSentence& sentence, int from, int limit = kMaxWords + 1);

// The rules, defined beside their texts in the family files. In the lists of
// texts "{0}", "{1}", ... stand for the words a rule splices in, and a
// leading "\016" is kMarkChar: the user's reply to that answer is not
// learned.
extern const Rule kFarewell;            // 1
extern const Rule kLearnedResponse;     // 2
extern const Rule kGreeting;            // 3
extern const Rule kWeather;             // 4
extern const Rule kMusic;               // 5
extern const Rule kClock;               // 6
extern const Rule kQuestionAboutTavik;  // 7
extern const Rule kDefinition;          // 8
extern const Rule kYesNoQuestion;       // 9
extern const Rule kAboutSomeone;        // 10
extern const Rule kAboutAPerson;        // 11
extern const Rule kDoYou;               // 12
extern const Rule kWillYou;             // 13
extern const Rule kSomethingIs;         // 14
extern const Rule kInsult;              // 15
extern const Rule kAboutTavik;          // 16
extern const Rule kAboutTheUser;        // 17
extern const Rule kNoun;                // 18
extern const Rule kAffirmation;         // 19
extern const Rule kNegative;            // 20
extern const Rule kAboutHimself;        // 21
extern const Rule kOtherQuestion;       // 22
extern const Rule kCatchAll;            // 23 and above

}  // namespace tavik
