#pragma once

#include "driver/state.h"
#include "driver/conversation.h"

namespace tavik {

// One exchange: the user's prompt and line, what Tavik learns from it,
// Tavik's answer and the two transcript lines.
void RunTurn(State& state, Conversation& conversation);

}  // namespace tavik
