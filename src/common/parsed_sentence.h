#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"

namespace tavik {

inline constexpr int kMaxWords = 30;

// One input line and its parse. Words and Tags are numbered 1 to 30; slot 0
// is never used.
struct ParsedSentence {
  Line255 Line;     // the input line, punctuation replaced by MARK_CHAR
  Line255 AsTyped;  // the line exactly as given
  std::array<Word20, kMaxWords + 1> Words;
  std::array<Word20, kMaxWords + 1> Tags;
  int16_t Count = 1;  // word slots in use, 1 to 30

  // Word and tag i; outside 1..30 (before the first word, or two words past
  // the thirtieth) they are the empty text.
  const Word20& Word(int i) const { return InRange(i) ? Words[static_cast<size_t>(i)] : kEmpty; }
  const Word20& Tag(int i) const { return InRange(i) ? Tags[static_cast<size_t>(i)] : kEmpty; }

 private:
  static bool InRange(int i) { return i >= 1 && i <= kMaxWords; }
  static inline const Word20 kEmpty{};
};

}  // namespace tavik
