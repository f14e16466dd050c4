// The VT console paints the whole screen again after a resize or a resume,
// from what it sent: checked on a model terminal that rewraps its lines on a
// resize as tmux does and leaves every cell it adds in its default colours,
// so that a cell the console does not paint again shows as a hole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_link.h"
#include "platform/vt_console.h"
#include "vt_screen.h"

namespace tavik {
namespace {

using ::tavik::testing::FakeLink;
using ::tavik::testing::VtScreen;

constexpr int kCyan = 3;
constexpr int kBlue = 1;

// The conversation's screen: the title on blue, the window cleared in cyan,
// lines written from its last row on.
struct Conversation {
  explicit Conversation(TerminalSize size) : link{size}, screen{size.columns, size.rows} {
    link.on_resize = [this](TerminalSize to) {
      screen.Feed(link.Sent());
      screen.Resize(to.columns, to.rows);
    };
    console.SetBackground(kCyan);
    console.ClearScreen();
    console.SetForeground(14);
    console.SetBackground(kBlue);
    console.WriteTitle("  TAVIK v2.11");
    console.OpenTextWindow();
    console.SetBackground(kCyan);
    console.ClearWindow();
    console.MoveCursor(1, kLastWindowRow);
  }

  void Line(std::string_view text) {
    console.SetForeground(10);
    console.Write(text);
    console.EndLine();
  }

  // Every window cell in cyan, the title row in blue, across the whole width.
  void ExpectNoHoles(int columns, int rows) {
    screen.Feed(link.Sent());
    for (int column = 1; column <= columns; ++column) {
      ASSERT_EQ(screen.BackgroundAt(1, column), kBlue) << "title, column " << column;
      for (int row = 2; row <= rows; ++row) {
        ASSERT_EQ(screen.BackgroundAt(row, column), kCyan) << "row " << row << ", column " << column;
      }
    }
  }

  FakeLink link;
  VtConsole console{link};
  VtScreen screen;
};

TEST(ScreenRepaintTest, NarrowedAndWidenedTheScreenIsWholeInItsColours) {
  Conversation c({80, 25});
  const std::string long_line = "TAVIK> " + std::string(60, 'a');
  c.Line("TAVIK> Hello there");
  c.Line(long_line);
  c.console.Write("ANN> ");
  c.link.Resize({40, 25});
  c.link.Resize({100, 25});
  c.link.Type("hi\r");
  EXPECT_EQ(c.console.EditLine(126).text, "hi");
  c.ExpectNoHoles(100, 25);
  EXPECT_EQ(c.screen.RowText(1), "  TAVIK v2.11");
  // The long line wrapped at 40 columns and joins again at 100.
  EXPECT_EQ(c.screen.RowText(22), "TAVIK> Hello there");
  EXPECT_EQ(c.screen.RowText(23), long_line);
  EXPECT_EQ(c.screen.RowText(24), "ANN> hi");
  EXPECT_EQ(c.screen.CursorRow(), 25);
}

TEST(ScreenRepaintTest, ATallerScreenKeepsTheLastLineOnItsLastRow) {
  Conversation c({80, 25});
  c.Line("first");
  c.console.Write("ANN> ");
  c.link.Resize({80, 40});
  c.link.Type("x\r");
  c.console.EditLine(126);
  c.ExpectNoHoles(80, 40);
  EXPECT_EQ(c.screen.RowText(38), "first");
  EXPECT_EQ(c.screen.RowText(39), "ANN> x");
  EXPECT_EQ(c.screen.CursorRow(), 40);
  // The window scrolls at the new last row.
  c.Line("second");
  c.screen.Feed(c.link.Sent());
  EXPECT_EQ(c.screen.RowText(39), "second");
  EXPECT_EQ(c.screen.RowText(38), "ANN> x");
}

TEST(ScreenRepaintTest, RowsThatScrolledAwayComeBackWhenTheWindowGrows) {
  Conversation c({80, 10});
  for (int i = 1; i <= 20; ++i) c.Line("line " + std::to_string(i));
  c.link.Resize({80, 15});
  c.link.Type("\r");
  c.console.EditLine(126);
  c.ExpectNoHoles(80, 15);
  // 14 window rows: lines 8 to 20 and the cursor's row; the empty line
  // typed there then scrolled line 8 away.
  EXPECT_EQ(c.screen.RowText(2), "line 9");
  EXPECT_EQ(c.screen.RowText(13), "line 20");
  EXPECT_EQ(c.screen.CursorRow(), 15);
}

TEST(ScreenRepaintTest, AResumePaintsTheScreenAsItWas) {
  Conversation c({80, 25});
  c.Line("before the stop");
  c.console.Write("ANN> ");
  c.link.Type("half");
  c.link.At([&] {
    // The shell wrote over the screen meanwhile, in its own colours.
    c.screen.Feed(c.link.Sent());
    c.screen.Feed("\x1b[0m\r\n$ fg\r\n");
    c.link.NoteRedraw();
  });
  c.link.Type("more\r");
  EXPECT_EQ(c.console.EditLine(126).text, "halfmore");
  c.ExpectNoHoles(80, 25);
  EXPECT_EQ(c.screen.RowText(23), "before the stop");
  EXPECT_EQ(c.screen.RowText(24), "ANN> halfmore");
}

}  // namespace
}  // namespace tavik
