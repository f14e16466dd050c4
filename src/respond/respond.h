#pragma once

#include "common/parsed_sentence.h"
#include "common/globals.h"
#include "common/text.h"

namespace tavik {

// Tries answer rule `rule` on the sentence. Either sets `answered` and puts the
// answer into `reply`, or leaves both untouched.
void RESPOND(Globals& state, ParsedSentence& sentence, int rule, bool& answered, Line255& reply);

}  // namespace tavik
