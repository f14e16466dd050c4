#pragma once

#include "services/run_context.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The highest numbered answer rule; every number above it, and any below 1,
// selects the catch-all, a blind response.
inline constexpr int kLastRule = 22;

// Tries answer rule `rule` at every word position of the sentence; the text
// of its last firing stands, and one answer in twenty is decorated with an
// emoticon. Either sets `answered` and puts the answer into `reply`, or
// leaves both untouched. Clears last_blind_line first; only the catch-all sets it.
void TryRule(RunContext& state, ParsedSentence& sentence, int rule, bool& answered, Line255& reply);

// ":)", ";)" or ":O".
Line255 PickEmoticon(RunContext& state);

}  // namespace tavik
