#pragma once

#include <array>
#include <cstdint>

#include "text/fixed_text.h"
#include "text/word_tag.h"

namespace tavik {

inline constexpr int kMaxWords = 30;

// One input line and its parse. Its words and tags are numbered 1 to 30; slot 0
// is never used.
struct ParsedSentence {
  Line255 line;      // the input line, punctuation replaced by kMarkChar
  Line255 as_typed;  // the line exactly as given
  std::array<Word20, kMaxWords + 1> words;
  std::array<Word20, kMaxWords + 1> tags;
  int16_t count = 1;  // word slots in use, 1 to 30

  // Word and tag i; outside 1..30 (before the first word, or two words past
  // the thirtieth) they are the empty text.
  const Word20& Word(int i) const { return InRange(i) ? words[static_cast<size_t>(i)] : kEmpty; }
  WordTag Tag(int i) const { return WordTag(InRange(i) ? tags[static_cast<size_t>(i)] : kEmpty); }

 private:
  static bool InRange(int i) { return i >= 1 && i <= kMaxWords; }
  static inline const Word20 kEmpty{};
};

}  // namespace tavik
