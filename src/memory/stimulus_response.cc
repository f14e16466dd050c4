#include "memory/stimulus_response.h"

#include <algorithm>
#include <string>
#include <vector>

#include "memory/matching.h"
#include "storage/data_files.h"
#include "text/convert.h"

namespace tavik {

namespace {

// The pair count held in cell 0, kept within the tables whatever the cell
// holds.
int PairCount(const LearnedReplies& memory) {
  return std::clamp<int>(Int16FromText(memory.stimulus[0]), 0, kMaxPairs);
}

void SetPairCount(LearnedReplies& memory, int count) {
  const Line255 digits = DecimalText(static_cast<int16_t>(count));
  memory.stimulus[0] = digits;
  memory.response[0] = digits;
}

}  // namespace

void LoadLearnedReplies(RunContext& state, LearnedReplies& memory) {
  // The end is tested before each pair, so an empty file is an empty memory.
  // Pairs after the 50th are not read: they have no cells.
  std::vector<std::string> lines = state.store.Recall(
      SmallMemory::kLearnedReplies, Text80::kCapacity, ReadStyle::kTestFirst, 2 * kMaxPairs);
  // A file that ends after a stimulus gives it an empty response.
  if (lines.size() % 2 != 0) lines.emplace_back();
  const int count = static_cast<int>(lines.size() / 2);
  for (int k = 1; k <= count; ++k) {
    memory.stimulus[static_cast<size_t>(k)] = lines[static_cast<size_t>(2 * k - 2)];
    memory.response[static_cast<size_t>(k)] = lines[static_cast<size_t>(2 * k - 1)];
  }
  SetPairCount(memory, count);
}

void SaveLearnedReplies(RunContext& state, const LearnedReplies& memory) {
  const int count = PairCount(memory);
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(2 * count));
  for (int k = 1; k <= count; ++k) {
    lines.push_back(memory.stimulus[static_cast<size_t>(k)].str());
    lines.push_back(memory.response[static_cast<size_t>(k)].str());
  }
  state.store.Keep(SmallMemory::kLearnedReplies, lines);
}

void RecallReplyToRemark(RunContext& state, const ParsedSentence& sentence, Line255& answer) {
  LearnedReplies memory;
  LoadLearnedReplies(state, memory);
  const int count = PairCount(memory);
  int found = 0;
  for (int k = 1; k <= count; ++k) {
    if (SameKey(memory.stimulus[static_cast<size_t>(k)], sentence.as_typed)) found = k;
  }
  if (found != 0) {
    answer = memory.response[static_cast<size_t>(found)];
    if (state.trace != nullptr) state.trace->source = "sr pair " + std::to_string(found);
  }
}

void LearnReplyToRemark(RunContext& state, const Line255& stimulus, Line255& response) {
  // A stored blind response is worth learning whatever its length; Tavik's
  // other answers only when they are short.
  const bool learnable =
      state.last_blind_line > 0 || (state.last_blind_line == 0 && stimulus.size() < 30);
  if (!learnable) return;
  UpperCaseFirst(response);

  LearnedReplies memory;
  LoadLearnedReplies(state, memory);
  int count = PairCount(memory);
  bool known = false;
  for (int k = 1; k <= count; ++k) {
    if (SameKey(memory.stimulus[static_cast<size_t>(k)], stimulus)) known = true;
  }
  if (!known) {
    int cell;
    if (count < kMaxPairs) {
      cell = ++count;
      SetPairCount(memory, count);
    } else {
      cell = state.random.Draw(kMaxPairs) + 1;
    }
    memory.stimulus[static_cast<size_t>(cell)] = stimulus;
    memory.response[static_cast<size_t>(cell)] = response;
  }
  SaveLearnedReplies(state, memory);
}

}  // namespace tavik
