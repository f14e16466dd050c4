#include "memory/facts.h"

#include <limits>
#include <string>
#include <vector>

#include "clock/weekday.h"
#include "common/data_files.h"
#include "common/data_names.h"
#include "memory/matching.h"

namespace tavik {

namespace {

// No cut: UNLEARNIS copies the facts it keeps byte for byte.
constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();

// Words first..last, each followed by one blank, in the case typed.
std::string JoinWords(const ParsedSentence& sentence, int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) {
    text.append(sentence.Word(k).view());
    text += ' ';
  }
  return text;
}

// The lines of a fact file for the look-ups: a line is read before the end
// is tested, so an empty file is one empty line.
std::vector<std::string> ReadFactLines(Globals& state, std::string_view base) {
  return ReadLines(state.data, DataFileName(base), Line255::kCapacity, ReadStyle::kReadFirst);
}

// Line `number` (from 1); past the end of a shorter file, the empty text.
std::string LineOf(const std::vector<std::string>& lines, int32_t number) {
  const auto index = static_cast<size_t>(number - 1);
  return index < lines.size() ? lines[index] : std::string();
}

// Goes on counting the lines that match `key`; the number of the line at
// which the count reaches n, or 0.
int32_t FindNth(const std::vector<std::string>& lines, const Line255& key, int32_t n,
                int32_t& matches) {
  for (size_t k = 0; k < lines.size(); ++k) {
    if (SameKey(lines[k], key)) ++matches;
    if (matches == n) return static_cast<int32_t>(k + 1);
  }
  return 0;
}

}  // namespace

void AppendFact(Globals& state, const ParsedSentence& sentence, int i) {
  AppendLinesTogether(state.data,
                      {{DataFileName(kIs1Base), JoinWords(sentence, 1, i - 1)},
                       {DataFileName(kIs2Base), JoinWords(sentence, i + 1, sentence.Count)},
                       {DataFileName(kIs3Base), state.UserName.str()}});
}

void UNLEARNIS(Globals& state, const ParsedSentence& sentence, int i) {
  const std::string subject = JoinWords(sentence, 1, i - 1);
  const std::string predicate = JoinWords(sentence, i + 2, sentence.Count);
  // Lines are copied whole: a removal leaves the facts it keeps exactly as
  // they were.
  LineReader is1(state.data, DataFileName(kIs1Base));
  LineReader is2(state.data, DataFileName(kIs2Base));
  LineReader is3(state.data, DataFileName(kIs3Base));
  ContentFor kept1{DataFileName(kIs1Base), {}};
  ContentFor kept2{DataFileName(kIs2Base), {}};
  ContentFor kept3{DataFileName(kIs3Base), {}};
  // is1 sets the number of facts: whatever is2 or is3 hold beyond it is left
  // out, and a shorter is2 or is3 reads as empty lines.
  while (!is1.AtEnd()) {
    std::string line1 = is1.ReadLine(kWholeLine);
    std::string line2 = is2.ReadLine(kWholeLine);
    std::string line3 = is3.ReadLine(kWholeLine);
    if (SameKey(line1, subject) && SameKey(line2, predicate)) continue;
    kept1.lines.push_back(std::move(line1));
    kept2.lines.push_back(std::move(line2));
    kept3.lines.push_back(std::move(line3));
  }
  // The three files change as one step, so an interruption leaves every
  // fact either as it was or as it is now, line-aligned in all three.
  ReplaceFilesTogether(state.data, {kept1, kept2, kept3});
}

int32_t NUMASSOC(Globals& state, const Line255& key) {
  int32_t n = 0;
  for (std::string_view base : {kIs1Base, kIs2Base}) {
    for (const std::string& line : ReadFactLines(state, base)) {
      if (SameKey(line, key)) ++n;
    }
  }
  return n;
}

Line255 ASSOCIATION(Globals& state, const Line255& key, int32_t n, bool capitalise) {
  Line255 answer;
  int32_t found = 0;
  // n counts from 1; a smaller n names no fact.
  if (n >= 1) {
    int32_t matches = 0;
    const std::vector<std::string> subjects = ReadFactLines(state, kIs1Base);
    const std::vector<std::string> predicates = ReadFactLines(state, kIs2Base);
    found = FindNth(subjects, key, n, matches);
    if (found != 0) {
      answer = LineOf(predicates, found);
    } else {
      found = FindNth(predicates, key, n, matches);
      if (found != 0) answer = LineOf(subjects, found);
    }
    if (found != 0 && capitalise) UpcaseFirst(answer);
  }
  if (found == 0) answer = std::string_view(&MARK_CHAR, 1);

  if (found != 0) state.Teller = LineOf(ReadFactLines(state, kIs3Base), found);
  if (SameKey(state.Teller, state.UserName)) state.Teller = "you";

  const std::string mark(1, MARK_CHAR);
  const std::string name = state.UserName.str();
  if (SameKey(key, "MY NAME ")) {
    answer = Line255(mark + "Your name is " + name + ", silly!");
  } else if (SameKey(key, "YOUR NAME ")) {
    answer = Line255(mark + "I told you, my name is Tavik!");
  } else if (SameKey(key, "TODAY ")) {
    answer = Line255(mark + "I believe that today is " + WEEKDAY(state.clock).str() + ".");
  } else if (SameKey(key, "YOUR BEST FRIEND ")) {
    answer = Line255(mark + name + ", you are my best friend.");
  }

  if (!answer.empty() && answer[0] == MARK_CHAR) {
    state.Teller = "***";
    answer = Line255(answer.view().substr(1));
  }
  if (state.trace != nullptr) {
    state.trace->last_fact =
        state.Teller == "***"
            ? std::string(answer.empty() ? "no fact" : "a fixed answer")
            : "fact " + std::to_string(found) + ", told by " +
                  (state.Teller == "you" ? std::string("the current user") : state.Teller.str());
  }
  return answer;
}

}  // namespace tavik
