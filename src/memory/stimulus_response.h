#pragma once

#include "common/globals.h"
#include "common/text.h"

namespace tavik {

// Offers Tavik's previous answer (stimulus) and the user's new line
// (response) to the stimulus-response memory. May upper-case the first
// character of `response` in place when it stores the pair.
void LEARNSR(Globals& state, const Line255& stimulus, Line255& response);

}  // namespace tavik
