#include "driver/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::World;

TEST(NoticeBoxTest, CentredOnTheScreenItIsDrawnOn) {
  struct Case {
    int columns, rows;
    const char* move;  // where the box starts
    size_t margin;     // blanks before each of its lines
  };
  const Case cases[] = {
      {80, 25, "move 1,8", 16},    // as the 80 by 25 screen has it
      {100, 35, "move 1,13", 26},  // a larger screen, by half the difference
      {81, 26, "move 1,8", 16},    // half a cell rounds down
      {49, 25, "move 1,8", 0},     // as wide as the box: from the left edge
      {80, 10, "move 1,1", 16},    // lower than the box: from the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    World world;
    world.console.SetColumns(c.columns);
    world.console.SetRows(c.rows);
    ShowNoticeBox(world.state);
    EXPECT_EQ(world.console.Log().front(), c.move);
    EXPECT_EQ(world.console.Output().substr(0, c.margin + 4), std::string(c.margin, ' ') + "****");
    EXPECT_EQ(world.console.Output()[c.margin + 49], '\n');
  }
}

TEST(NoticeBoxTest, ANarrowScreenGetsItsTextsEndedAtBlanks) {
  World world;
  world.console.SetColumns(30);
  world.console.SetRows(40);
  ShowNoticeBox(world.state);
  const std::string stars(30, '*');
  EXPECT_EQ(world.console.Output(),
            stars + "\n"
            "Things you should know about\n"
            "Tavik:\n"
            "1. Tavik is not very smart.\n"
            "2. Tavik is confused by\n"
            "possessive nouns.\n"
            "3. If Tavik says something\n"
            "bad, tell him!\n"
            "Just type DO NOT SAY THAT.\n" +
                stars + "\n");
  // Ten rows in a window of 39: from row 15.
  EXPECT_EQ(world.console.Log().front(), "move 1,15");
}

}  // namespace
}  // namespace tavik
