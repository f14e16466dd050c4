#include "driver/screen.h"

#include <algorithm>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {

namespace {

constexpr int kWindowBackground = 3;   // cyan
constexpr int kTitleForeground = 14;   // yellow
constexpr int kTitleBackground = 1;    // blue
constexpr int kNoticeForeground = 11;  // light cyan
// On the 80 by 25 screen the box starts on row 8 of the window, 16 columns
// in; other screens move it by half their difference in size, so that it
// stays centred as it is there. A screen narrower than the box gets its texts
// ended at blanks between two rows of asterisks, centred from top to bottom.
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

constexpr size_t kNoticeWidth = 49;
constexpr size_t kNoticeFrame = 4;  // "*** " before the text, " ***" after it

// `text` in rows of at most `width` characters, ended at blanks (a word
// longer than a row is cut).
std::vector<std::string> WrapAtBlanks(std::string_view text, size_t width) {
  std::vector<std::string> rows;
  std::string row;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find(' ', start), text.size());
    std::string_view word = text.substr(start, end - start);
    pos = end;
    if (!row.empty() && row.size() + 1 + word.size() > width) rows.push_back(std::exchange(row, {}));
    while (word.size() > width) {
      rows.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    if (!row.empty()) row += ' ';
    row += word;
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

// The box's rows for a screen narrower than the box: a row of asterisks the
// screen's width above and below, the texts between them ended at blanks.
std::vector<std::string> NarrowNoticeRows(int columns) {
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  std::vector<std::string> rows{std::string(width, '*')};
  for (std::string_view line : std::span(kNoticeLines).subspan(1, std::size(kNoticeLines) - 2)) {
    const std::string_view text = line.substr(kNoticeFrame, line.size() - 2 * kNoticeFrame);
    for (std::string& row : WrapAtBlanks(text, width)) rows.push_back(std::move(row));
  }
  rows.emplace_back(width, '*');
  return rows;
}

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
  const int columns = console.Columns();
  const int window_rows = console.Rows() - 1;
  if (columns < static_cast<int>(kNoticeWidth)) {
    const std::vector<std::string> rows = NarrowNoticeRows(columns);
    const int height = static_cast<int>(rows.size());
    console.MoveCursor(1, std::max(1, (window_rows - height) / 2 + 1));
    console.SetForeground(kNoticeForeground);
    for (const std::string& row : rows) {
      console.Write(row);
      console.EndLine();
    }
    return;
  }
  const int row = std::max(1, kNoticeRow + (window_rows - kWindowRows) / 2);
  const int margin = std::clamp(kNoticeMargin + (columns - kScreenColumns) / 2, 0,
                                columns - static_cast<int>(kNoticeWidth));
  console.MoveCursor(1, row);
  console.SetForeground(kNoticeForeground);
  for (std::string_view line : kNoticeLines) {
    console.Write(std::string(static_cast<size_t>(margin), ' '));
    console.Write(line);
    console.EndLine();
  }
}

}  // namespace tavik
