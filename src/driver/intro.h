#pragma once

#include "driver/state.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The introduction: Tavik says hello and asks for the user's first name until
// it gets a line of fewer than three words; sets user_name; greets the user,
// invites the conversation or repeats what someone told it about the user;
// and writes the conversation's transcript header and both opening lines.
void RunIntroduction(State& state, ParsedSentence& sentence);

}  // namespace tavik
