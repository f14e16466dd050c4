#include "time_phrases/weekday.h"

namespace tavik {

Line255 WeekdayName(Clock& clock) {
  static constexpr const char* kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
  const int day = clock.Now().weekday;
  // The clock gives 0 (Sunday) to 6; anything else has no name.
  if (day < 0 || day > 6) return Line255();
  return Line255(kNames[day]);
}

}  // namespace tavik
