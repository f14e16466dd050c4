#include "memory/facts.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory/matching.h"
#include "time_phrases/weekday.h"

namespace tavik {

namespace {

// Words first..last, each followed by one blank, in the case typed.
std::string JoinWords(const ParsedSentence& sentence, int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) {
    text.append(sentence.Word(k).view());
    text += ' ';
  }
  return text;
}

// The answer for the keys that have one of their own, marked.
std::optional<Line255> FixedAnswer(RunContext& state, const Line255& key) {
  const std::string mark(1, kMarkChar);
  if (SameKey(key, "MY NAME ")) {
    return Line255(mark + "Your name is " + state.user_name.str() + ", silly!");
  }
  if (SameKey(key, "YOUR NAME ")) return Line255(mark + "I told you, my name is Tavik!");
  if (SameKey(key, "TODAY ")) {
    return Line255(mark + "I believe that today is " + WeekdayName(state.clock).str() + ".");
  }
  if (SameKey(key, "YOUR BEST FRIEND ")) {
    return Line255(mark + state.user_name.str() + ", you are my best friend.");
  }
  return std::nullopt;
}

}  // namespace

void StartFacts(RunContext& state) {
  state.store.StartFacts();
}

void KeepFactIndex(RunContext& state) {
  state.store.KeepFactIndex();
}

void AppendFact(RunContext& state, const ParsedSentence& sentence, int i) {
  state.store.TellFact({JoinWords(sentence, 1, i - 1), JoinWords(sentence, i + 1, sentence.count),
                        state.user_name.str()});
}

uint64_t FactCount(RunContext& state) {
  return state.store.FactCount();
}

void ForgetFact(RunContext& state, const ParsedSentence& sentence, int i) {
  state.store.ForgetFacts(JoinWords(sentence, 1, i - 1),
                          JoinWords(sentence, i + 2, sentence.count));
}

// The look-ups of one reader.
struct FactReader::Files {
  explicit Files(RunContext& state) : store(state.store) {}
  // The fact at which the count of facts whose `side` matches `key`, going
  // on from `matches`, reaches n; or 0, with `matches` counted on over
  // those facts.
  uint32_t FindNth(FactPart side, const Line255& key, int32_t n, int32_t& matches) {
    const int32_t here = store.CountFactsAbout(side, key.view());
    if (n - matches > here || n <= matches) {
      matches += here;
      return 0;
    }
    return store.NthFactAbout(side, key.view(), n - matches);
  }
  std::string Text(FactPart part, uint32_t number) {
    return store.FactText(part, number, Line255::kCapacity);
  }

  MemoryStore& store;
};

FactReader::FactReader(RunContext& state) : state_(state), files_(std::make_unique<Files>(state)) {}
FactReader::~FactReader() = default;

int32_t FactReader::CountFactsAbout(const Line255& key) {
  return files_->store.CountFactsAbout(FactPart::kSubject, key.view()) +
         files_->store.CountFactsAbout(FactPart::kPredicate, key.view());
}

int32_t CountFactsAbout(RunContext& state, const Line255& key) {
  return FactReader(state).CountFactsAbout(key);
}

Line255 FactAbout(RunContext& state, const Line255& key, int32_t n, bool capitalise) {
  return FactReader(state).FactAbout(key, n, capitalise);
}

Line255 FactReader::Answer(const Line255& key, int32_t n, bool capitalise, uint32_t& found) {
  RunContext& state = state_;
  Line255 answer;
  found = 0;
  // n counts from 1; a smaller n names no fact.
  if (n >= 1) {
    int32_t matches = 0;
    found = files_->FindNth(FactPart::kSubject, key, n, matches);
    if (found != 0) {
      answer = files_->Text(FactPart::kPredicate, found);
    } else {
      found = files_->FindNth(FactPart::kPredicate, key, n, matches);
      if (found != 0) answer = files_->Text(FactPart::kSubject, found);
    }
    if (found != 0 && capitalise) UpperCaseFirst(answer);
  }
  if (found == 0) answer = std::string_view(&kMarkChar, 1);
  if (const auto fixed = FixedAnswer(state, key)) answer = *fixed;
  return answer;
}

std::vector<Word20> FactReader::OtherSideKeys(const Line255& key) {
  std::vector<Word20> keys;
  if (CountFactsAbout(key) <= 0) return keys;
  if (FixedAnswer(state_, key)) return {UpperWord(OtherSide(key, 1, true))};
  // The facts whose subject is the key give their predicates, and the
  // reverse; the store keeps the distinct ones for a key with many facts.
  for (const FactPart side : {FactPart::kSubject, FactPart::kPredicate}) {
    for (const Word20& other : files_->store.OtherSideKeys(side, key.view())) {
      keys.push_back(other);
    }
  }
  return keys;
}

Line255 FactReader::OtherSide(const Line255& key, int32_t n, bool capitalise) {
  uint32_t found;
  Line255 answer = Answer(key, n, capitalise, found);
  if (!answer.empty() && answer[0] == kMarkChar) answer = Line255(answer.view().substr(1));
  return answer;
}

Line255 FactReader::FactAbout(const Line255& key, int32_t n, bool capitalise) {
  RunContext& state = state_;
  uint32_t found;
  Line255 answer = Answer(key, n, capitalise, found);

  if (found != 0) state.teller = files_->Text(FactPart::kTeller, found);
  if (SameKey(state.teller, state.user_name)) state.teller = "you";

  // A fixed answer, no fact or a fact that starts with the mark has no teller.
  if (!answer.empty() && answer[0] == kMarkChar) {
    state.teller = "***";
    answer = Line255(answer.view().substr(1));
  }
  if (state.trace != nullptr) {
    state.trace->last_fact =
        state.teller == "***"
            ? std::string(answer.empty() ? "no fact" : "a fixed answer")
            : "fact " + std::to_string(found) + ", told by " +
                  (state.teller == "you" ? std::string("the current user") : state.teller.str());
  }
  return answer;
}

}  // namespace tavik
