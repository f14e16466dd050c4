#pragma once

#include "driver/state.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The turn variant gives "BYE" when Esc is the latest key (pressed while
// Tavik typed, or left over from the previous prompt); the name variant only
// when Esc is the first key at the prompt.
enum class LineVariant { kTurn, kName };

inline constexpr size_t kMaxInputBytes = 126;

// Discards every keystroke waiting in the type-ahead.
void DiscardTypeAhead(State& state);

// How a line input ended.
enum class LineEnd { kTyped, kEsc, kInputEnded };

// Reads one line into sentence.line after the caller has written the prompt:
// the typed line, or "BYE" (echoed with a line end) for Esc and for the end
// of the input, which the result tells apart.
LineEnd ReadInputLine(State& state, LineVariant variant, ParsedSentence& sentence);

}  // namespace tavik
