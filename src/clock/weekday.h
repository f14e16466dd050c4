#pragma once

#include "common/clock.h"
#include "common/text.h"

namespace tavik {

// The English name of the current weekday, "Sunday" to "Saturday".
Line255 WEEKDAY(Clock& clock);

}  // namespace tavik
