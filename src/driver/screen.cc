/*
 * Draws the fixed parts of the display: the title row, the text window and the notice box.
 * SetUpScreen has to run first, because the box is placed by a row of the window it opens. Colours
 * set here stay in force until the next caller changes them.
 */
#include "driver/screen.h"

#include <string_view>

namespace tavik {

namespace {

constexpr int kWindowBackground = 3;   // cyan
constexpr int kTitleForeground = 14;   // yellow
constexpr int kTitleBackground = 1;    // blue
constexpr int kNoticeForeground = 11;  // light cyan
constexpr int kNoticeRow = 8;

constexpr std::string_view kNoticeLines[] = {
    "*************************************************",
    "*** Things you should know about Tavik:       ***",
    "*** 1. Tavik is not very smart.               ***",
    "*** 2. Tavik is confused by possessive nouns. ***",
    "*** 3. If Tavik says something bad, tell him! ***",
    "***    Just type DO NOT SAY THAT.             ***",
    "*************************************************",
};

}  // namespace

std::string TitleText() {
  std::string title = "  TAVIK v2.11";
  // The text is 13 characters, so 67 blanks follow and the title's blue background spans the full
  // row.
  title.resize(80, ' ');
  return title;
}

void SetUpScreen(State& state) {
  Console& console = state.console;
  console.SetBackground(kWindowBackground);
  console.ClearScreen();
  console.SetForeground(kTitleForeground);
  console.SetBackground(kTitleBackground);
  console.WriteTitle(TitleText());
  console.OpenTextWindow();
  // The title left the background blue; without this the window would be cleared in blue.
  console.SetBackground(kWindowBackground);
  console.ClearWindow();
}

void ShowNoticeBox(State& state) {
  Console& console = state.console;
  // Seven lines from row 8 fill rows 8 to 14.
  console.MoveCursor(1, kNoticeRow);
  console.SetForeground(kNoticeForeground);
  for (std::string_view line : kNoticeLines) {
    console.Write("                ");
    console.Write(line);
    console.EndLine();
  }
}

}  // namespace tavik
