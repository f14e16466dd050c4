#pragma once

#include "common/state.h"

namespace tavik {

// Records UserName in the people file (people.TVK) if it is not there yet.
void LEARNPERSON(State& state);

}  // namespace tavik
