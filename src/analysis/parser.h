#pragma once

#include "services/run_context.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {

// Fills every field of `sentence` from its line: as_typed, words, tags, count;
// punctuation in the line is replaced by kMarkChar.
void ParseSentence(RunContext& state, ParsedSentence& sentence);

// The tag of one word: its keyword category, else its upper-case form; but
// "ADJECTIVEX" for any word listed in the ad file. The keyword table and the
// ad file are read afresh on every call.
Word20 TagWord(RunContext& state, const Word20& word);

}  // namespace tavik
