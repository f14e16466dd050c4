#pragma once

#include "driver/state.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The introduction: Tavik says hello and asks for the user's first name until
// it gets a line of fewer than three words; sets user_name; greets the user,
// invites the conversation or repeats what someone told it about the user;
// and writes the conversation's transcript header and both opening lines.
// With state.names_claimed, a name another visitor claimed is refused and
// asked again. False, having written nothing, when the input ended before a
// name was given and state.quiet_end_before_name is set.
bool RunIntroduction(State& state, ParsedSentence& sentence);

}  // namespace tavik
