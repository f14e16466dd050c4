/*
 * Checks that weekday numbers 0 to 6 give the English names from Sunday on, and that 7, one past
 * the last, gives an empty text.
 */
#include "time_phrases/weekday.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace tavik {
namespace {

TEST(WeekdayName, NamesTheDayTheClockGives) {
  const char* const names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                               "Thursday", "Friday", "Saturday"};
  testing::FakeClock clock;
  for (int day = 0; day < 7; ++day) {
    clock.now.weekday = day;
    EXPECT_EQ(WeekdayName(clock), names[day]) << day;
  }
  clock.now.weekday = 7;
  EXPECT_EQ(WeekdayName(clock), "");
}

}  // namespace
}  // namespace tavik
