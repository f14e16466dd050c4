#pragma once

#include "common/parsed_sentence.h"
#include "common/state.h"

namespace tavik {

// Fills every field of `sentence` from its Line: AsTyped, Words, Tags, Count;
// punctuation in Line is replaced by MARK_CHAR.
void PARSE(State& state, ParsedSentence& sentence);

}  // namespace tavik
