#pragma once

#include "services/run_context.h"
#include "text/fixed_text.h"

namespace tavik {

// The nouns file holds at most this many nouns, one per line.
inline constexpr int kMaxNouns = 49;

// Offers a word tagged NOUNX to the noun memory (nouns.TVK). A noun already
// stored (compared in upper case) adds nothing; in a full file a new noun
// replaces one chosen at random. The file is rewritten on every call.
void LearnNoun(RunContext& state, const Word20& noun);

// One of the stored nouns, each with the same chance; the empty text when the
// nouns file is empty.
Word20 PickNoun(RunContext& state);

}  // namespace tavik
