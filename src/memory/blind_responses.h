#pragma once

#include "services/run_context.h"
#include "text/fixed_text.h"

namespace tavik {

// The br file holds at most this many blind responses, one per line.
inline constexpr int kMaxBlind = 50;

// A blind response: a stored line (last_blind_line := its line number) or a
// sentence built from frames, nouns and people (last_blind_line := 0); with
// generate off, the empty text and last_blind_line untouched. Every call may learn
// `text` as a new blind response, upper-casing its first character in place.
Line255 BlindResponse(RunContext& state, Line255& text, bool generate);

// The answer to "DO NOT SAY THAT": removes the stored blind response that
// last_blind_line names, if any, and puts Tavik's acknowledgement into `answer`.
void ForgetLastBlindResponse(RunContext& state, Line255& answer);

}  // namespace tavik
