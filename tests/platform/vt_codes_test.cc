/*
 * Checks the pure functions that turn colours, positions and window rows into terminal escape
 * codes, without a console or a link. Most tests walk a table of inputs and expected results, and
 * a failed table check does not stop the remaining cases. The tests share no state, so their order
 * does not matter.
 */
#include "platform/vt_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "services/console.h"

namespace tavik {
namespace {

// PC and ANSI colours hold red and blue in opposite bits, so the low three bits are mirrored: 3
// (011) becomes 6 (110), giving 36. Colours 8 to 15 start from 90 instead of 30.
TEST(SgrTest, PcColoursMapToAnsiCodes) {
  // PC colour n -> foreground SGR; backgrounds are 10 higher.
  const int expected[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int color = 0; color < 16; ++color) {
    EXPECT_EQ(SgrForeground(color), expected[color]) << color;
    EXPECT_EQ(SgrBackground(color), expected[color] + 10) << color;
  }
}

// 0x7E keeps its low bits 1110, which is 14 and gives 93; -1 keeps 1111, which is 15 and gives 97.
TEST(SgrTest, OutOfRangeColoursUseTheLowFourBits) {
  const struct {
    int color;
    int foreground;
  } cases[] = {{16, 30}, {17, 34}, {30, 93}, {255, 97}, {-1, 97}, {0x7E, 93}};
  for (const auto& c : cases) {
    EXPECT_EQ(SgrForeground(c.color), c.foreground) << c.color;
    EXPECT_EQ(SgrBackground(c.color), c.foreground + 10) << c.color;
  }
}

// CursorPositionCode takes the row first, while the console's MoveCursor takes the column first.
TEST(VtCodesTest, BuildsSequences) {
  const struct {
    std::string actual;
    std::string expected;
  } cases[] = {
      {ForegroundCode(14), "\x1b[93m"},
      {ForegroundCode(0), "\x1b[30m"},
      {BackgroundCode(1), "\x1b[44m"},
      {BackgroundCode(3), "\x1b[46m"},
      {BackgroundCode(15), "\x1b[107m"},
      {CursorPositionCode(9, 17), "\x1b[9;17H"},
      {CursorPositionCode(25, 1), "\x1b[25;1H"},
      {CursorColumnCode(80), "\x1b[80G"},
      {CursorUpCode(), "\x1b[A"},
      {ScrollRegionCode(2, 25), "\x1b[2;25r"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(WindowRowTest, MapsWindowRowsToScreenRows) {
  const struct {
    int row;
    int last_row;
    int screen_row;
  } cases[] = {
      {1, 25, 2},
      {8, 25, 9},
      {23, 25, 24},
      {kLastWindowRow, 25, 25},  // 80x25: window rows 1-24 are screen rows 2-25
      {kLastWindowRow, 30, 30},  // the last row wherever it is
      {kLastWindowRow, 10, 10},
      {23, 30, 24},
      {25, 30, 26},  // other rows keep their offset
      {12, 10, 10},
      {23, 10, 10},  // clamped to a short window
      {0, 25, 2},
      {-3, 25, 2},
      {99, 25, 25},
  };
  for (const auto& c : cases) {
    // With the window's top at screen row 2, row 8 lands on 2 + 8 - 1 = 9. Row 12 would be 13, so
    // a 10-row screen holds it at 10.
    EXPECT_EQ(WindowRowToScreenRow(c.row, 2, c.last_row), c.screen_row)
        << "row " << c.row << " of a screen with " << c.last_row << " rows";
  }
}

TEST(WindowRowTest, ClampsColumnsToTheWidth) {
  EXPECT_EQ(ClampColumn(1, 80), 1);
  EXPECT_EQ(ClampColumn(80, 80), 80);
  EXPECT_EQ(ClampColumn(81, 80), 80);
  EXPECT_EQ(ClampColumn(0, 80), 1);
  EXPECT_EQ(ClampColumn(-7, 80), 1);
}

// The scroll region is reset before the cursor is placed because that reset itself moves the
// cursor home. A row count of 0 is raised to 1.
TEST(RestoreCodeTest, ResetsScreenAndEndsOnTheLastRow) {
  char buffer[64];
  const struct {
    int rows;
    std::string expected;
  } cases[] = {
      {25, "\x1b[r\x1b[0m\x1b[?25h\x1b[25;1H\r\n"},
      {7, "\x1b[r\x1b[0m\x1b[?25h\x1b[7;1H\r\n"},
      {1000, "\x1b[r\x1b[0m\x1b[?25h\x1b[1000;1H\r\n"},
      {0, "\x1b[r\x1b[0m\x1b[?25h\x1b[1;1H\r\n"},
  };
  for (const auto& c : cases) {
    const size_t n = FormatRestoreCode(buffer, sizeof buffer, c.rows);
    EXPECT_EQ(std::string(buffer, n), c.expected) << c.rows;
  }
  // Never writes past the capacity.
  char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // Five bytes end inside the second sequence, and the sixth keeps its x.
  EXPECT_EQ(FormatRestoreCode(small, 5, 25), 5u);
  EXPECT_EQ(std::string(small, 6), "\x1b[r\x1b[x");
}

}  // namespace
}  // namespace tavik
