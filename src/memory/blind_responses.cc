#include "memory/blind_responses.h"

#include <string>
#include <vector>

#include "analysis/noun_memory.h"
#include "analysis/sentence_memory.h"
#include "memory/matching.h"
#include "memory/people.h"
#include "memory/person_texts.h"
#include "storage/data_files.h"
#include "text/fill.h"

namespace tavik {

namespace {

// The stored blind responses, each cut to 80 bytes. A line is read before the
// end is tested, so an empty file is one empty entry. Lines after the 50th,
// which the program never writes, are ignored (and dropped by the next
// rewrite).
std::vector<std::string> ReadBlindLines(RunContext& state) {
  return state.store.Recall(SmallMemory::kBlindResponses, Text80::kCapacity, ReadStyle::kReadFirst,
                            kMaxBlind);
}

void WriteBlindLines(RunContext& state, const std::vector<std::string>& lines) {
  state.store.Keep(SmallMemory::kBlindResponses, lines);
}

// The names of the people file other than the current user's, in file order,
// empty lines left out; at most 11.
std::vector<std::string> ReadOtherPeople(RunContext& state) {
  const std::vector<std::string> lines =
      state.store.Recall(SmallMemory::kPeople, Word20::kCapacity, ReadStyle::kReadFirst);
  std::vector<std::string> people;
  for (const std::string& line : lines) {
    if (people.size() == static_cast<size_t>(kMaxPeople)) break;
    if (!line.empty() && !SameKey(line, state.user_name)) people.push_back(line);
  }
  return people;
}

bool IsVowel(char c) {
  return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

// A sentence of Tavik's own: a remembered frame around a remembered noun or,
// when other people are known, now and then a remark about one of them.
Line255 BuildSentence(RunContext& state, const std::vector<std::string>& people) {
  const Word20 noun = PickNoun(state);
  const std::string_view article = IsVowel(UpperWord(noun)[0]) ? "n" : "";
  const int p = static_cast<int>(people.size());
  const int choice = state.random.Draw(p == 0 ? 3 : 10);
  if (choice <= 4) {
    Line255 before;
    Line255 after;
    PickSentenceFrame(state, before, after);
    UpperCaseFirst(before);
    Line255 result = before;
    // Only the last character counts: "I saw a" gets "an" before a vowel,
    // and so does any other frame that ends in the letter a.
    if (!before.empty() && UpperWord(before.view().substr(before.size() - 1)) == "A") {
      result.Append(article);
    }
    result.Append(' ');
    result.Append(noun);
    result.Append(' ');
    result.Append(after);
    return result;
  }
  // Choices 5 to 9: the remarks about a person, the same ones Tavik makes
  // when a user names someone it knows.
  const std::string& name = people[static_cast<size_t>(state.random.Draw(p))];
  return Line255(Fill(kPersonTexts[static_cast<size_t>(choice - 5)], {name}));
}

// Stores `text` as a new blind response, one time in three, unless it is
// stored already (in any case) or is the farewell BYE, which would only
// teach Tavik to say goodbye at random. In a full memory it replaces a line
// chosen at random.
void Learn(RunContext& state, std::vector<std::string>& lines, Line255& text) {
  if (state.random.Draw(3) != 0) return;
  for (const std::string& line : lines) {
    if (SameKey(line, text)) return;
  }
  if (SameKey(text, "BYE")) return;
  UpperCaseFirst(text);
  const Text80 entry = text;
  if (lines.size() < static_cast<size_t>(kMaxBlind)) {
    lines.push_back(entry.str());
  } else {
    lines[static_cast<size_t>(state.random.Draw(kMaxBlind))] = entry.str();
  }
}

}  // namespace

Line255 BlindResponse(RunContext& state, Line255& text, bool generate) {
  std::vector<std::string> lines = ReadBlindLines(state);
  const std::vector<std::string> people = ReadOtherPeople(state);
  Line255 result;
  if (generate) {
    const int count = static_cast<int>(lines.size());
    // r = 1 and r beyond count build a sentence; r = 2..count says line r-1,
    // so the last stored line is never said.
    const int r = state.random.Draw(count + count / 4) + 1;
    if (r >= 2 && r <= count) {
      result = lines[static_cast<size_t>(r - 2)];
      state.last_blind_line = static_cast<int16_t>(r - 1);
      if (state.trace != nullptr) state.trace->source = "br line " + std::to_string(r - 1);
    } else {
      result = BuildSentence(state, people);
      state.last_blind_line = 0;
      if (state.trace != nullptr) state.trace->source = "a sentence built from the memories";
    }
  }
  Learn(state, lines, text);
  WriteBlindLines(state, lines);
  return result;
}

void ForgetLastBlindResponse(RunContext& state, Line255& answer) {
  std::vector<std::string> lines = ReadBlindLines(state);
  const int said = state.last_blind_line;
  // last_blind_line is a line number; one that names no stored line (the file was
  // changed behind Tavik's back) removes nothing.
  if (said >= 1 && said <= static_cast<int>(lines.size())) {
    lines.erase(lines.begin() + (said - 1));
    switch (state.random.Draw(3)) {
      case 0:
        answer = "Okay!";
        break;
      case 1:
        answer = "Whatever you say!";
        break;
      default:
        answer = Line255("If you say so, " + state.user_name.str() + "!");
        break;
    }
  } else {
    answer = "You don't control me!!";
  }
  WriteBlindLines(state, lines);
}

}  // namespace tavik
