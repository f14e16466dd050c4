#pragma once

#include "common/globals.h"
#include "common/text.h"

namespace tavik {

// The answer to "DO NOT SAY THAT": removes the stored blind response that
// LastBlind names, if any, and puts Tavik's acknowledgement into `answer`.
void UNLEARNBR(Globals& state, Line255& answer);

}  // namespace tavik
