#pragma once

#include <string_view>

#include "driver/state.h"

namespace tavik {

// Tells the user that `file_name` cannot be processed and offers to create an
// initialized version of it. Ends the program with status 1 (ProgramExit)
// when that attempt fails; otherwise returns.
void OfferToRecreateFile(State& state, std::string_view file_name);

}  // namespace tavik
