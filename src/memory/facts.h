#pragma once

#include "common/parsed_sentence.h"
#include "common/globals.h"

namespace tavik {

// Stores the fact "words 1..i-1 are words i+1..Count" told by UserName: one
// line each appended to is1.TVK, is2.TVK and is3.TVK.
void AppendFact(Globals& state, const ParsedSentence& sentence, int i);

// Removes the stored fact that words 1..i-1 are the words after position i+1.
void UNLEARNIS(Globals& state, const ParsedSentence& sentence, int i);

}  // namespace tavik
