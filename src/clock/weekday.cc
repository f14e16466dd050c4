#include "clock/weekday.h"

namespace tavik {

// Interim until the clock's weekday lands with the fact memory.
Line255 WEEKDAY(Clock& clock) {
  static constexpr const char* kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
  const int day = clock.Now().weekday;
  return day >= 0 && day <= 6 ? kNames[day] : "";
}

}  // namespace tavik
