#pragma once

#include "driver/state.h"
#include "common/text.h"

namespace tavik {

// Types `text` in the current colour like a typist, one character at a time
// with a pause after each, now and then a wrong letter backed over and
// corrected; then ends the line. MARK_CHAR is never shown.
void WRITER(State& state, Line255 text);

}  // namespace tavik
