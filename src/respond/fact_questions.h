#pragma once

#include "services/run_context.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {

// Retells a fact that teller taught from the current user's point of view:
// YOUR becomes "my", MY "your" (when teller is "you") or teller's, YOU "me"
// and ME teller. The words are changed in the sentence itself; returns them
// joined by blanks, the first character upper-cased.
Line255 RetellFact(RunContext& state, ParsedSentence& sentence);

}  // namespace tavik
