#pragma once

#include "common/parsed_sentence.h"
#include "common/globals.h"
#include "common/text.h"

namespace tavik {

// Fills every field of `sentence` from its Line: AsTyped, Words, Tags, Count;
// punctuation in Line is replaced by MARK_CHAR.
void PARSE(Globals& state, ParsedSentence& sentence);

// The tag of one word: its keyword category, else its upper-case form; but
// "ADJECTIVEX" for any word listed in the ad file. The keyword table and the
// ad file are read afresh on every call.
Word20 CLASSIFY(Globals& state, const Word20& word);

}  // namespace tavik
