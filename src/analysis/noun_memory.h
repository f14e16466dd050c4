#pragma once

#include "common/state.h"
#include "common/text.h"

namespace tavik {

// Offers a word tagged NOUNX to the noun memory (nouns.TVK).
void LEARNNOUN(State& state, const Word20& noun);

}  // namespace tavik
