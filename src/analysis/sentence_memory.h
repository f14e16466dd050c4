#pragma once

#include "services/run_context.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The sent file holds at most this many frames, two lines each.
inline constexpr int kMaxFrames = 50;

// Offers a parsed line to the sentence-frame memory (sent.TVK): when the line
// has a noun (a NOUNX tag, the slot after count included), the words before
// it and the words after it are stored as a frame, each word followed by a
// blank and AN written as "a". A full file has a random frame overwritten.
void LearnSentenceFrame(RunContext& state, const ParsedSentence& sentence);

// A stored frame, each with the same chance: `before` without its last
// character, `after` as stored. Both are empty when the sent file is.
void PickSentenceFrame(RunContext& state, Line255& before, Line255& after);

}  // namespace tavik
