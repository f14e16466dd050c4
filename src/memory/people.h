#pragma once

#include "services/run_context.h"

namespace tavik {

// The people file holds at most this many names, one per line.
inline constexpr int kMaxPeople = 11;

// Records user_name in the people file (people.TVK) if it is not there yet
// (compared in upper case); in a full file it replaces a name chosen at
// random. An empty name and the name BYE (in any case) are not recorded.
void LearnUserName(RunContext& state);

}  // namespace tavik
