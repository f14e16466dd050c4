#pragma once

#include "common/parsed_sentence.h"
#include "common/state.h"

namespace tavik {

// Offers a parsed line to the sentence-frame memory (sent.TVK).
void LEARNSENT(State& state, const ParsedSentence& sentence);

}  // namespace tavik
