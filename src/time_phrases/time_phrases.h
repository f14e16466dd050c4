#pragma once

#include "services/clock.h"
#include "services/run_context.h"
#include "text/fixed_text.h"

namespace tavik {

// The current time as hour (no leading zero), ":" and two-digit minute,
// passed through the scratch file "temp", which is gone afterwards.
Line255 CurrentTimeText(RunContext& state);

// "morning" (3:00-11:59), "afternoon" (12:00-17:59) or "evening".
Line255 PartOfDay(Clock& clock);

}  // namespace tavik
