#pragma once

#include "services/clock.h"
#include "text/fixed_text.h"

namespace tavik {

// The English name of the current weekday, "Sunday" to "Saturday".
Line255 WeekdayName(Clock& clock);

}  // namespace tavik
