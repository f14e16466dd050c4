/*
 * Checks how a clock reading is put into text. Each case sets the hour and minute of a fake clock
 * and compares the result, for the plain time and for the part of the day.
 */
#include "time_phrases/time_phrases.h"

#include <gtest/gtest.h>

#include "storage/data_files.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using testing::World;

TEST(CurrentTimeText, HourWithoutLeadingZeroAndTwoDigitMinutes) {
  struct Case {
    int hour, minute;
    const char* text;
  };
  const Case cases[] = {{9, 5, "9:05"}, {10, 0, "10:00"},  {0, 0, "0:00"},
                        {0, 9, "0:09"}, {14, 15, "14:15"}, {23, 59, "23:59"}};
  for (const Case& c : cases) {
    World world;
    world.clock.now.hour = c.hour;
    world.clock.now.minute = c.minute;
    EXPECT_EQ(CurrentTimeText(world.state), c.text);
  }
}

TEST(CurrentTimeText, TheScratchFileIsGoneAfterwards) {
  World world;
  world.Write("temp", "left over\r\n");
  // 14:05 is what a new World's clock shows. The old content of temp must neither appear in the
  // answer nor survive it.
  EXPECT_EQ(CurrentTimeText(world.state), "14:05");
  EXPECT_FALSE(FileExists(world.state.data, "temp"));
}

TEST(PartOfDay, Boundaries) {
  struct Case {
    int hour, minute;
    const char* part;
  };
  // Each change is tested from both sides: 2:59 is still evening and 3:00 is morning.
  const Case cases[] = {{2, 59, "evening"},   {3, 0, "morning"},     {11, 59, "morning"},
                        {12, 0, "afternoon"}, {17, 59, "afternoon"}, {18, 0, "evening"},
                        {0, 0, "evening"},    {23, 59, "evening"}};
  for (const Case& c : cases) {
    testing::FakeClock clock;
    clock.now.hour = c.hour;
    clock.now.minute = c.minute;
    EXPECT_EQ(PartOfDay(clock), c.part) << c.hour << ":" << c.minute;
  }
}

}  // namespace
}  // namespace tavik
