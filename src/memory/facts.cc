#include "memory/facts.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory/fact_store.h"
#include "memory/matching.h"
#include "storage/cached_file.h"
#include "storage/data_names.h"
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

// No cut: a removal copies the facts it keeps byte for byte.
constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();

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
  FactStore::Of(state.data).Start(state.data);
}

void KeepFactIndex(RunContext& state) {
  FactStore::Of(state.data).Save(state.data);
}

void AppendFact(RunContext& state, const ParsedSentence& sentence, int i) {
  FactStore::Of(state.data)
      .Append(state.data, {JoinWords(sentence, 1, i - 1),
                           JoinWords(sentence, i + 1, sentence.count), state.user_name.str()});
}

uint64_t FactCount(RunContext& state) {
  FactStore& store = FactStore::Of(state.data);
  store.Ready(state.data, 0);
  const uint32_t lines = store.Lines(state.data, 0);
  // The index counts an empty file as one empty line; a fact's subject is
  // never empty.
  if (lines == 1 && store.Line(state.data, 0, 1, 1).empty()) return 0;
  return lines;
}

void ForgetFact(RunContext& state, const ParsedSentence& sentence, int i) {
  FactStore::Of(state.data)
      .Remove(state.data, JoinWords(sentence, 1, i - 1),
              JoinWords(sentence, i + 2, sentence.count));
}

std::vector<BytesFor> ContentsWithoutFacts(const DataDir& dir,
                                           const std::function<bool(const StoredFact&)>& remove) {
  // Lines are copied whole: a removal leaves the facts it keeps exactly as
  // they were.
  LineReader is1(dir, DataFileName(kFactLeftBase), kCachedFactFileBytes);
  LineReader is2(dir, DataFileName(kFactRightBase), kCachedFactFileBytes);
  LineReader is3(dir, DataFileName(kFactTellerBase), kCachedFactFileBytes);
  std::string kept1, kept2, kept3;
  const auto keep = [](std::string& kept, const std::string& line) {
    kept += line;
    kept += "\r\n";
  };
  for (uint32_t number = 1; !is1.AtEnd(); ++number) {
    const std::string line1 = is1.ReadLine(kWholeLine);
    const std::string line2 = is2.ReadLine(kWholeLine);
    const std::string line3 = is3.ReadLine(kWholeLine);
    if (remove(StoredFact{number, line1, line2, line3})) continue;
    keep(kept1, line1);
    keep(kept2, line2);
    keep(kept3, line3);
  }
  return {{DataFileName(kFactLeftBase), std::make_shared<CachedFile>(std::move(kept1))},
          {DataFileName(kFactRightBase), std::make_shared<CachedFile>(std::move(kept2))},
          {DataFileName(kFactTellerBase), std::make_shared<CachedFile>(std::move(kept3))}};
}

// The fact files, each looked at on first use.
struct FactReader::Files {
  explicit Files(RunContext& state) : data(state.data), store(FactStore::Of(state.data)) {}
  FactStore& Use(int f) {
    if (!ready[f]) {
      store.Ready(data, f);
      ready[f] = true;
    }
    return store;
  }
  // The line at which the count of lines of file f matching `key`, going on
  // from `matches`, reaches n; or 0, with `matches` counted on over the
  // file.
  int32_t FindNth(int f, const Line255& key, int32_t n, int32_t& matches) {
    const int32_t here = Use(f).Count(data, f, key.view());
    if (n - matches > here || n <= matches) {
      matches += here;
      return 0;
    }
    return static_cast<int32_t>(store.Nth(data, f, key.view(), n - matches));
  }
  std::string Line(int f, int32_t number) {
    if (number < 1) return std::string();
    return Use(f).Line(data, f, static_cast<uint32_t>(number), Line255::kCapacity);
  }

  const DataDir& data;
  FactStore& store;
  bool ready[3] = {false, false, false};
};

FactReader::FactReader(RunContext& state) : state_(state), files_(std::make_unique<Files>(state)) {}
FactReader::~FactReader() = default;

int32_t FactReader::CountFactsAbout(const Line255& key) {
  return files_->Use(kSubjectFile).Count(state_.data, kSubjectFile, key.view()) +
         files_->Use(kPredicateFile).Count(state_.data, kPredicateFile, key.view());
}

int32_t CountFactsAbout(RunContext& state, const Line255& key) {
  return FactReader(state).CountFactsAbout(key);
}

Line255 FactAbout(RunContext& state, const Line255& key, int32_t n, bool capitalise) {
  return FactReader(state).FactAbout(key, n, capitalise);
}

Line255 FactReader::Answer(const Line255& key, int32_t n, bool capitalise, int32_t& found) {
  RunContext& state = state_;
  Line255 answer;
  found = 0;
  // n counts from 1; a smaller n names no fact.
  if (n >= 1) {
    int32_t matches = 0;
    found = files_->FindNth(kSubjectFile, key, n, matches);
    if (found != 0) {
      answer = files_->Line(kPredicateFile, found);
    } else {
      found = files_->FindNth(kPredicateFile, key, n, matches);
      if (found != 0) answer = files_->Line(kSubjectFile, found);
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
  // reverse; the index keeps the distinct ones for a key with many facts.
  for (const int f : {kSubjectFile, kPredicateFile}) {
    const int other = f == kSubjectFile ? kPredicateFile : kSubjectFile;
    files_->Use(f);
    files_->Use(other);
    for (const Word20& side : files_->store.OtherSideKeys(files_->data, f, key.view())) {
      keys.push_back(side);
    }
  }
  return keys;
}

Line255 FactReader::OtherSide(const Line255& key, int32_t n, bool capitalise) {
  int32_t found;
  Line255 answer = Answer(key, n, capitalise, found);
  if (!answer.empty() && answer[0] == kMarkChar) answer = Line255(answer.view().substr(1));
  return answer;
}

Line255 FactReader::FactAbout(const Line255& key, int32_t n, bool capitalise) {
  RunContext& state = state_;
  int32_t found;
  Line255 answer = Answer(key, n, capitalise, found);

  if (found != 0) state.teller = files_->Line(kTellerFile, found);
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
