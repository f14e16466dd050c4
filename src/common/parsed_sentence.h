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
};

}  // namespace tavik
