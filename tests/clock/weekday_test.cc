/*
 * Steps a fake clock through the weekday numbers, Sunday being 0, and checks each name.
 */
#include "clock/weekday.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace tavik {
namespace {

TEST(Weekday, NamesTheDayTheClockGives) {
  const char* const names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                               "Thursday", "Friday", "Saturday"};
  testing::FakeClock clock;
  for (int day = 0; day < 7; ++day) {
    clock.now.weekday = day;
    EXPECT_EQ(WEEKDAY(clock), names[day]) << day;
  }
  // One past Saturday has no name and gives the empty text.
  clock.now.weekday = 7;
  EXPECT_EQ(WEEKDAY(clock), "");
}

}  // namespace
}  // namespace tavik
