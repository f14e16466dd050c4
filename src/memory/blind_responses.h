#pragma once

#include "common/globals.h"
#include "common/text.h"

namespace tavik {

// The br file holds at most this many blind responses, one per line.
inline constexpr int kMaxBlind = 50;

// A blind response: a stored line (LastBlind := its line number) or a
// sentence built from frames, nouns and people (LastBlind := 0); with
// generate off, the empty text and LastBlind untouched. Every call may learn
// `text` as a new blind response, upper-casing its first character in place.
Line255 BLINDR(Globals& state, Line255& text, bool generate);

// The answer to "DO NOT SAY THAT": removes the stored blind response that
// LastBlind names, if any, and puts Tavik's acknowledgement into `answer`.
void UNLEARNBR(Globals& state, Line255& answer);

}  // namespace tavik
