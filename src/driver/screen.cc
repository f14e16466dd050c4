#include "driver/screen.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tavik {

namespace {

constexpr int kWindowBackground = 3;   // cyan
constexpr int kTitleForeground = 14;   // yellow
constexpr int kTitleBackground = 1;    // blue
constexpr int kNoticeForeground = 11;  // light cyan
// On the 80 by 25 screen the box starts on row 8 of the window, 16 columns
// in; other screens move it by half their difference in size, so that it
// stays centred as it is there.
constexpr int kNoticeRow = 8;
constexpr int kNoticeMargin = 16;
constexpr int kScreenColumns = 80;
constexpr int kWindowRows = 24;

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
  console.SetBackground(kWindowBackground);
  console.ClearWindow();
}

void ShowNoticeBox(State& state) {
  Console& console = state.console;
  const int row = std::max(1, kNoticeRow + (console.Rows() - 1 - kWindowRows) / 2);
  const int margin = std::max(0, kNoticeMargin + (console.Columns() - kScreenColumns) / 2);
  console.MoveCursor(1, row);
  console.SetForeground(kNoticeForeground);
  for (std::string_view line : kNoticeLines) {
    console.Write(std::string(static_cast<size_t>(margin), ' '));
    console.Write(line);
    console.EndLine();
  }
}

}  // namespace tavik
