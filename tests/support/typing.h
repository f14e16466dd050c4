#pragma once

#include <string_view>

#include "support/fakes.h"
#include "text/utf8.h"

namespace tavik::testing {

// Queues one non-typo draw for every character the typewriter will type for
// `text` (kMarkChar takes no draw; a UTF-8 sequence is one character).
inline void QueueCleanTyping(ScriptedRandom& random, std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = CharLengthAt(text, pos);
    if (!(n == 1 && text[pos] == '\x0e')) random.Queue(1);
    pos += n;
  }
}

}  // namespace tavik::testing
