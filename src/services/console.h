#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik {

// What the most recent key event was, as far as the line input cares.
enum class Key { kNone, kEsc, kOther };

struct EditedLine {
  std::string text;      // the line as typed, without its line end
  bool escaped = false;  // Esc was the very first key, or the input ended
  bool ended = false;    // the input ended (escaped is set too)
};

// The window row that stands for the window's last row (row 24 of a 25-row
// screen whose window starts on row 2). Larger or smaller screens map it to
// their own last row.
inline constexpr int kLastWindowRow = 24;

// The text console: a title row and, below it, a text window in which output
// scrolls and coordinates are relative (column and row from 1).
//
// Output safety: Write shows every byte below 32 except the backspace (8),
// 127, any byte that is not part of well-formed UTF-8, any C1 control and any
// Unicode bidirectional control as "?"; line ends come only from EndLine.
class Console {
 public:
  virtual ~Console() = default;

  virtual void SetForeground(int color) = 0;  // PC colour 0-15
  virtual void SetBackground(int color) = 0;  // PC colour 0-15
  virtual void ClearScreen() = 0;             // the whole screen, in the background colour
  // Writes the title on the top row in the current colours, padded or cut to
  // the width, without a line end. The title stays when the window scrolls.
  virtual void WriteTitle(std::string_view title) = 0;
  virtual void OpenTextWindow() = 0;  // rows 2 to the last become the window
  virtual void ClearWindow() = 0;     // clears the window, cursor to its top left
  virtual void MoveCursor(int column, int row) = 0;
  virtual void Write(std::string_view text) = 0;  // shown at once
  virtual void EndLine() = 0;
  // False once nobody reads the output any more (a closed pipe, a hung-up
  // terminal, a closed connection): whatever is written from then on goes
  // nowhere, and the input counts as ended.
  virtual bool OutputOpen() const = 0;

  // The screen's size in character cells, the cells left on the cursor's row
  // before the screen wraps (0 when the last column was just written), and
  // the cells `text` takes. A console that does not wrap (a pipe) keeps the
  // 80 by 25 screen and never runs out of room on a row.
  virtual int Columns() { return 80; }
  virtual int Rows() { return 25; }
  virtual int RoomOnRow() { return kNoRowEnd; }
  virtual int TextWidth(std::string_view text) const { return static_cast<int>(text.size()); }
  static constexpr int kNoRowEnd = 1 << 20;

  // Discards every key waiting in the type-ahead and returns the last one
  // discarded (kNone when nothing was waiting); that key becomes the latest.
  virtual Key FlushKeys() = 0;
  // The most recent key event: the last key flushed, or the key that ended
  // the last line input (kEsc when the input ended by Esc or end of input).
  virtual Key LatestKey() const = 0;
  // Reads one line with echo and line editing, at most max_bytes bytes; no
  // control character enters the line. Esc as the very first key, or the end
  // of input, gives escaped = true; the end of input also gives ended = true.
  virtual EditedLine EditLine(size_t max_bytes) = 0;
  // Reads one line with the console's ordinary editing (no Esc rule); the end
  // of input gives an empty line and ends the output line as Enter would, so
  // that what is written next starts a line of its own.
  virtual std::string ReadOrdinaryLine() = 0;
};

}  // namespace tavik
