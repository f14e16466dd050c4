#pragma once

#include "common/globals.h"
#include "common/parsed_sentence.h"
#include "common/text.h"

namespace tavik {

// Retells a fact that Teller taught from the current user's point of view:
// YOUR becomes "my", MY "your" (when Teller is "you") or Teller's, YOU "me"
// and ME Teller. The words are changed in the sentence itself; returns them
// joined by blanks, the first character upper-cased.
Line255 REFLECT(Globals& state, ParsedSentence& sentence);

}  // namespace tavik
