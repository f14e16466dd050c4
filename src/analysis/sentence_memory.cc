#include "analysis/sentence_memory.h"

#include <algorithm>
#include <string>
#include <vector>

#include "storage/data_files.h"
#include "text/convert.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// The frames of the sent file as Before/After line pairs, each line cut to
// `max_bytes`. An odd last line is a frame with an empty After; lines after
// the 50th frame, which the program never writes, are ignored.
std::vector<std::string> ReadFrameLines(RunContext& state, size_t max_bytes) {
  std::vector<std::string> lines = state.store.Recall(SmallMemory::kSentenceFrames, max_bytes,
                                                      ReadStyle::kTestFirst, 2 * kMaxFrames);
  if (lines.size() % 2 != 0) lines.emplace_back();
  return lines;
}

Text80 JoinWords(const ParsedSentence& sentence, int first, int last) {
  Text80 text;
  for (int k = first; k <= last; ++k) {
    text.Append(sentence.words[k]);
    text.Append(' ');
  }
  return text;
}

}  // namespace

void LearnSentenceFrame(RunContext& state, const ParsedSentence& sentence) {
  ParsedSentence copy = sentence;
  for (int k = 1; k <= copy.count; ++k) {
    if (UpperWord(copy.words[k]) == "AN") copy.words[k] = "a";
  }
  const int last_slot = std::min<int>(copy.count + 1, kMaxWords);
  int noun = 0;
  for (int k = 1; k <= last_slot && noun == 0; ++k) {
    if (copy.Tag(k) == WordCategory::kNoun) noun = k;
  }
  if (noun == 0) return;

  std::vector<std::string> lines = ReadFrameLines(state, Text80::kCapacity);
  size_t frame = lines.size() / 2;  // 0-based index of the frame to fill
  if (frame < static_cast<size_t>(kMaxFrames)) {
    lines.resize(lines.size() + 2);
  } else {
    frame = static_cast<size_t>(state.random.Draw(kMaxFrames));
  }
  lines[2 * frame] = JoinWords(copy, 1, noun - 1).str();
  lines[2 * frame + 1] = JoinWords(copy, noun + 1, copy.count).str();
  state.store.Keep(SmallMemory::kSentenceFrames, lines);
}

void PickSentenceFrame(RunContext& state, Line255& before, Line255& after) {
  const std::vector<std::string> lines = ReadFrameLines(state, Line255::kCapacity);
  const size_t frames = lines.size() / 2;
  const auto k = static_cast<size_t>(state.random.Draw(static_cast<int>(frames)));
  before.Clear();
  after.Clear();
  if (frames == 0) return;
  before = lines[2 * k];
  after = lines[2 * k + 1];
  // The last character is normally the blank stored after the last word; a
  // line cut short may end in a multi-byte character, which goes whole.
  if (!before.empty()) before.Truncate(Utf8SafePrefix(before.view(), before.size() - 1));
}

}  // namespace tavik
