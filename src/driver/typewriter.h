#pragma once

#include "driver/state.h"
#include "text/fixed_text.h"

namespace tavik {

// Types `text` in the current colour like a typist, one character at a time
// with a pause after each, now and then a wrong letter backed over and
// corrected; then ends the line. kMarkChar is never shown.
void TypeOut(State& state, Line255 text);

}  // namespace tavik
