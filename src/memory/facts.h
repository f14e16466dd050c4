#pragma once

#include "common/parsed_sentence.h"
#include "common/state.h"

namespace tavik {

// Stores the fact "words 1..i-1 are words i+1..Count" told by UserName: one
// line each appended to is1.TVK, is2.TVK and is3.TVK.
void AppendFact(State& state, const ParsedSentence& sentence, int i);

// Removes the stored fact that words 1..i-1 are the words after position i+1.
void UNLEARNIS(State& state, const ParsedSentence& sentence, int i);

}  // namespace tavik
