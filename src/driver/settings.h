#pragma once

#include <string_view>

#include "driver/state.h"
#include "driver/conversation.h"

namespace tavik {

// Reads pause.TVK into typing_delay, max_word_count, bot_color, user_color and
// notice_seen. Returns false when the file cannot be opened or read or holds a
// value that is not a 16-bit decimal integer; the values not read keep what
// they held. A file that ends early gives 0 for the missing values.
bool ReadSettings(State& state, Conversation& conversation);

// Parses settings text; the same rules as ReadSettings. Exposed for tests.
bool ParseSettings(std::string_view text, State& state, Conversation& conversation);

// Rewrites pause.TVK with the current values and 1 as the notice flag. When
// other conversations share the data directory (a memory gate is set), the
// file's present delay and colours are kept and its word count only raised.
void WriteSettings(State& state, const Conversation& conversation);

}  // namespace tavik
