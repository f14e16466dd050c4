// The line editor of the VT console: keys in, the line and the screen out.
// The console runs over a scripted link on a 20-column, 6-row screen (a
// screen model takes its bytes), with the prompt "> " on the last row.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_link.h"
#include "platform/vt_console.h"
#include "vt_screen.h"

namespace tavik {
namespace {

using ::tavik::testing::FakeLink;
using ::tavik::testing::VtScreen;

// The prompt takes two of the columns, so 18 are left for text on the first row and 20 on each row
// after it.
constexpr int kColumns = 20;
constexpr int kRows = 6;

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A", kDown = "\x1b[B";
const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kDelete = "\x1b[3~";
const std::string kWide = "\xe6\x97\xa5";                   // 日, two columns
const std::string kAcute = "\xcc\x81";                      // a combining mark
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxy";  // 25 letters

// A console at the prompt, with the lines `earlier` entered before.
struct Rig {
  // Enters the earlier lines through the same prompt and EditLine as the line under test, so they
  // reach the history the usual way. The cursor starts on the last row, where a line that wraps
  // scrolls the screen. The final prompt is written here, so a test begins with its keys.
  explicit Rig(const std::vector<std::string>& earlier) {
    link.end_after_script = false;
    console.MoveCursor(1, kLastWindowRow);
    for (const std::string& line : earlier) {
      console.Write("> ");
      link.Type(line + "\r");
      console.EditLine(126);
    }
    console.Write("> ");
  }
  // Types `keys`, a '|' standing for a pause (no further byte in time).
  void Type(const std::string& keys) {
    // Cuts the keys at the bars: "abc\x1b|z" becomes the bytes up to ESC, a pause, then "z". The
    // length checks keep empty pieces out of the script when a bar comes first, last or next to
    // another.
    size_t from = 0;
    for (size_t bar; (bar = keys.find('|', from)) != std::string::npos; from = bar + 1) {
      if (bar > from) link.Type(keys.substr(from, bar - from));
      link.Pause();
    }
    if (from < keys.size()) link.Type(keys.substr(from));
  }
  // The screen once everything typed so far was taken.
  void LookThen(std::function<void()> look) {
    // The look is queued in the script behind the keys typed so far and runs when the console gets
    // there, inside a later EditLine. Whatever `look` captures by reference must therefore outlive
    // that call.
    link.At([this, look] {
      screen.Feed(link.Sent());
      look();
    });
  }

  // The console is built from the link, so the link has to be declared before it. The link and the
  // screen model must have the same size, or the rows the console reckons with would not be those
  // the model shows.
  FakeLink link{{kColumns, kRows}};
  VtConsole console{link};
  VtScreen screen{kColumns, kRows};
};

// Rows and columns count from 1. The expected rows leave out trailing blanks, so an empty line
// after the prompt is given as ">".
struct EditingCase {
  const char* name;
  std::vector<std::string> earlier;  // lines entered before, in this run
  std::string keys;
  size_t max_bytes;
  // The text is compared in full, trailing blanks included: "one " here goes with "> one" in the
  // rows.
  std::string line;               // what Enter then gives
  std::vector<std::string> rows;  // the last rows of the screen before Enter
  int cursor_row;
  int cursor_column;
  int bells;
};

TEST(LineEditingTest, KeysGiveTheLineAndTheScreen) {
  // Two columns of prompt and 18 letters make exactly 20, the edge between one row and two.
  const std::string a18 = kAlphabet.substr(0, 18);  // fills the prompt's row
  // Cursor columns follow from the widths. In the first case the text starts at column 3, so "a"
  // is at 3, the accented letter at 4, the wide character at 5 and 6 and "b" at 7; two steps left
  // lead from 8 to 5, and the inserted X moves the cursor to 6. A full row leaves the cursor at
  // column 20 when typed up to, but at column 1 of the next row when reached by deleting. A wide
  // character needs two free columns: after 17 letters one is left and it wraps, after 16 it fits.
  const EditingCase cases[] = {
      {"characters move by character",
       {},
       "a\xc3\xa9" + kWide + "b" + kLeft + kLeft + "X",
       126,
       "a\xc3\xa9X" + kWide + "b",
       {"> a\xc3\xa9X" + kWide + "b"},
       6,
       6,
       0},
      {"right steps over a wide character and a mark",
       {},
       "e" + kAcute + kWide + "z" + kHome + kRight + kRight + "-",
       126,
       "e" + kAcute + kWide + "-z",
       {"> e" + kAcute + kWide + "-z"},
       6,
       7,
       0},
      {"Home, End, Ctrl-A and Ctrl-E",
       {},
       "bcd" + kHome + "a" + kEnd +
           "e\x01"
           "0\x05!",
       126,
       "0abcde!",
       {"> 0abcde!"},
       6,
       10,
       0},
      {"Backspace before and Delete at the cursor",
       {},
       "abcd" + kLeft + kLeft + "\x7f" + kDelete,
       126,
       "ad",
       {"> ad"},
       6,
       4,
       0},
      {"Delete at the end and Backspace at the start do nothing",
       {},
       "ab" + kDelete + kHome + "\x7f",
       126,
       "ab",
       {"> ab"},
       6,
       3,
       0},
      {"Ctrl-W takes the word before the cursor",
       {},
       "one two three" + kLeft + kLeft + "\x17",
       126,
       "one two ee",
       {"> one two ee"},
       6,
       11,
       0},
      {"Ctrl-W takes the blanks after the word too",
       {},
       "one two  \x17",
       126,
       "one ",
       {"> one"},
       6,
       7,
       0},
      {"Ctrl-U takes what is before the cursor",
       {},
       "abcdef" + kLeft + kLeft + "\x15",
       126,
       "ef",
       {"> ef"},
       6,
       3,
       0},
      {"inserting into a wrapped line",
       {},
       kAlphabet + kHome + "X",
       126,
       "X" + kAlphabet,
       {"> Xabcdefghijklmnopq", "rstuvwxy"},
       5,
       4,
       0},
      {"deleting from a wrapped line",
       {},
       kAlphabet + kHome + kDelete + kDelete + kDelete,
       126,
       kAlphabet.substr(3),
       {"> defghijklmnopqrstu", "vwxy"},
       5,
       3,
       0},
      {"a line that shrinks to one row",
       {},
       kAlphabet.substr(0, 20) + "\x7f\x7f\x7f",
       126,
       kAlphabet.substr(0, 17),
       {"> abcdefghijklmnopq", ""},
       5,
       20,
       0},
      {"a line that ends at the row end", {}, a18, 126, a18, {"> " + a18}, 6, 20, 0},
      {"taken back to the row end, the cursor waits on the next row",
       {},
       a18 + "s\x7f",
       126,
       a18,
       {"> " + a18, ""},
       6,
       1,
       0},
      {"a wide character moves back up when it fits",
       {},
       std::string(17, 'a') + kWide + kHome + kDelete,
       126,
       std::string(16, 'a') + kWide,
       {"> " + std::string(16, 'a') + kWide, ""},
       5,
       3,
       0},
      {"a mark joins the character before it",
       {},
       "e" + kAcute + kLeft + "a",
       126,
       "ae" + kAcute,
       {"> ae" + kAcute},
       6,
       4,
       0},
      {"Esc later in the line clears it wherever the cursor is",
       {},
       "abc" + kLeft + "\x1b|z",
       126,
       "z",
       {"> z"},
       6,
       4,
       0},
      {"Up and Down walk the earlier lines",
       {"first", "second"},
       "draft" + kUp + kUp + kUp + kDown,
       126,
       "second",
       {"> second"},
       6,
       9,
       0},
      {"Down past the newest gives back the line being typed",
       {"a long line"},
       "xy" + kUp + kDown,
       126,
       "xy",
       {"> xy"},
       6,
       5,
       0},
      {"a recalled line is edited like a typed one",
       {"hello"},
       kUp + "\x7fp",
       126,
       "hellp",
       {"> hellp"},
       6,
       8,
       0},
      {"empty and repeated lines are not kept",
       {"same", "", "same"},
       kUp + kUp + kDown,
       126,
       "",
       {">"},
       6,
       3,
       0},
      {"the bell rings once for the keys refused at the limit",
       {},
       "abcdefgh",
       5,
       "abcde",
       {"> abcde"},
       6,
       8,
       1},
      {"and once more after the line changed",
       {},
       "abcdefgh\x7fxyz",
       5,
       "abcdx",
       {"> abcdx"},
       6,
       8,
       2},
      {"a longer recalled line stops at the limit",
       {"abcdefgh"},
       kUp,
       5,
       "abcde",
       {"> abcde"},
       6,
       8,
       0},
  };
  // Each case gets its own rig, so neither history nor screen contents carry over to the next.
  for (const EditingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.earlier);
    rig.Type(c.keys);
    // Queued before the Enter below, so it sees the line while it is still being edited.
    rig.LookThen([&] {
      for (size_t i = 0; i < c.rows.size(); ++i) {
        // Counts up from the bottom: with two expected rows the first is compared with row 5 and
        // the second with row 6.
        const int row = kRows - static_cast<int>(c.rows.size() - 1 - i);
        EXPECT_EQ(rig.screen.RowText(row), c.rows[i]) << "row " << row;
      }
      EXPECT_EQ(rig.screen.CursorRow(), c.cursor_row);
      EXPECT_EQ(rig.screen.CursorColumn(), c.cursor_column);
      EXPECT_EQ(rig.screen.bells(), c.bells);
    });
    rig.Type("\r");
    // The whole script runs in this call: the keys, then the look, then Enter.
    const EditedLine edited = rig.console.EditLine(c.max_bytes);
    EXPECT_FALSE(edited.escaped);
    EXPECT_EQ(edited.text, c.line);
    // The look fed the screen what was sent before Enter; this adds what Enter itself wrote.
    rig.screen.Feed(rig.link.Sent());
    EXPECT_EQ(rig.screen.CursorColumn(), 1) << "Enter starts a new row";
  }
}

// The 25 letters take 18 columns of the first row and 7 of the second. Home puts the cursor on the
// upper row, yet Enter has to go below the lower one, or "next" would overwrite "stuvwxy". That
// scrolls once more, so the line ends up on rows 4 and 5.
TEST(LineEditingTest, EnterInTheMiddleOfAWrappedLineStartsTheRowAfterIt) {
  Rig rig({});
  rig.Type(kAlphabet + kHome + "\r");
  EXPECT_EQ(rig.console.EditLine(126).text, kAlphabet);
  rig.console.Write("next");
  rig.screen.Feed(rig.link.Sent());
  EXPECT_EQ(rig.screen.RowText(4), "> abcdefghijklmnopqr");
  EXPECT_EQ(rig.screen.RowText(5), "stuvwxy");
  EXPECT_EQ(rig.screen.RowText(6), "next");
}

// A terminal that rewraps on a resize, 80 columns by 25 rows to begin with,
// the prompt "ANN> " on its last row.
struct ResizeRig {
  ResizeRig() {
    link.end_after_script = false;
    // What was sent before the resize has to reach the screen at the old width first; fed
    // afterwards, it would wrap at the new width and not be rewrapped as on a real terminal.
    link.on_resize = [this](TerminalSize size) {
      screen.Feed(link.Sent());
      screen.Resize(size.columns, size.rows);
    };
    console.MoveCursor(1, kLastWindowRow);
    console.Write("ANN> ");
  }
  // The rows from the bottom up that show `text` at `columns`.
  void ExpectBottomRows(const std::vector<std::string>& rows, int cursor_row, int cursor_column) {
    // The last expected row is compared with row 25 and the ones before it with the rows above.
    for (size_t i = 0; i < rows.size(); ++i) {
      const int row = 25 - static_cast<int>(rows.size() - 1 - i);
      EXPECT_EQ(screen.RowText(row), rows[i]) << "row " << row;
    }
    EXPECT_EQ(screen.CursorRow(), cursor_row);
    EXPECT_EQ(screen.CursorColumn(), cursor_column);
  }

  FakeLink link{{80, 25}};
  VtConsole console{link};
  VtScreen screen{80, 25};
};

TEST(LineEditingTest, AfterAResizeTheLineIsShownExactlyAndEditedWhereItIsSeen) {
  // At 50 columns the prompt leaves room for 45 letters on the first row. Of the 72 typed, 67
  // remain after five Backspaces, so 22 go to the second row.
  const std::string w45(45, 'w'), w22(22, 'w'), w67(67, 'w');
  ResizeRig rig;
  rig.link.Type(std::string(72, 'w'));  // 77 columns with the prompt
  rig.link.Resize({50, 25});
  rig.link.Type("\x7f\x7f\x7f\x7f\x7fxyz");
  rig.link.At([&] {
    rig.screen.Feed(rig.link.Sent());
    rig.ExpectBottomRows({"ANN> " + w45, w22 + "xyz"}, 25, 26);
  });
  // Prompt, letters and "xyz" are 75 columns, which fit on one row of 100. The row above must be
  // blank, with nothing left of the wrapped line.
  rig.link.Resize({100, 25});
  rig.link.At([&] {
    rig.screen.Feed(rig.link.Sent());
    rig.ExpectBottomRows({"", "ANN> " + w67 + "xyz"}, 25, 76);
  });
  rig.link.Resize({30, 25});
  // Three steps left stop before "x"; Backspace then takes one "w" and "-" takes its place. The 66
  // letters left fill 25, 30 and 11 columns, so the cursor stands after the dash, at column 13.
  rig.link.Type(kLeft + kLeft + kLeft +
                "\x7f"
                "-");
  rig.link.At([&] {
    rig.screen.Feed(rig.link.Sent());
    rig.ExpectBottomRows(
        {"ANN> " + std::string(25, 'w'), std::string(30, 'w'), std::string(11, 'w') + "-xyz"}, 25,
        13);
  });
  rig.link.Type("\r");
  // One EditLine call takes all three resizes and the edits between them.
  EXPECT_EQ(rig.console.EditLine(126).text, std::string(66, 'w') + "-xyz");
}

TEST(LineEditingTest, WideCharactersAreRewrappedAsTheTerminalDoes) {
  std::string wide30;
  for (int i = 0; i < 30; ++i) wide30 += kWide;
  auto wides = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += kWide;
    return text;
  };
  // The prompt and 30 wide characters take 65 columns, so the line starts out on a single row of
  // 80.
  ResizeRig rig;
  rig.link.Type(wide30);
  // At 21 columns a row holds ten, the last column empty; after the prompt eight.
  rig.link.Resize({21, 25});
  // The 30 characters are spread 8, 10, 10 and 2; Backspace leaves one on the last row, with the
  // cursor behind it at column 3.
  rig.link.Type("\x7f");
  rig.link.At([&] {
    rig.screen.Feed(rig.link.Sent());
    rig.ExpectBottomRows({"ANN> " + wides(8), wides(10), wides(10), wides(1)}, 25, 3);
  });
  rig.link.Type("\r");
  EXPECT_EQ(rig.console.EditLine(126).text, wides(29));
}

// No line is being edited here: the console is in the middle of its own output when the width
// changes.
TEST(LineEditingTest, AResizeWhileTavikTypesKeepsItsBackspacesInPlace) {
  ResizeRig rig;
  rig.console.EndLine();
  rig.console.Write("TAVIK> " + std::string(60, 't'));  // 67 columns
  rig.link.Resize({50, 25});
  rig.console.FlushKeys();  // the resize is noticed
  // After the resize, the 67 columns are a row of 50 and one of 17. The "x" lands at column 18,
  // and the backspace must return to that column for "y" to replace it.
  rig.console.Write("x\by");
  rig.screen.Feed(rig.link.Sent());
  EXPECT_EQ(rig.screen.RowText(25), std::string(17, 't') + "y");
}

TEST(LineEditingTest, OnlyTheConversationsLinesAreRecalled) {
  Rig rig({"typed"});
  rig.Type("y\r");
  EXPECT_EQ(rig.console.ReadOrdinaryLine(), "y");
  // Up has to skip the "y" just answered and bring back the line entered through EditLine.
  rig.Type(kUp + "\r");
  EXPECT_EQ(rig.console.EditLine(126).text, "typed") << "an answer to a question is not kept";
}

}  // namespace
}  // namespace tavik
