#pragma once

#include <string>
#include <string_view>

namespace tavik {

// Follows the column of a terminal's cursor while safe text (SafeText) is
// written, so that the console knows where each character lands and where a
// backspace goes.
struct CursorColumn {
  int columns = 80;  // the screen's width
  // Column where the next character will appear; columns + 1 means the last
  // column was just written and the terminal wraps before the next one.
  int column = 1;
  // Rows the text wrapped to (counted, never reset here).
  int row = 0;

  // Appends safe text to `out`, following the cursor column; a backspace (8)
  // moves one column left (never past column 1).
  void AppendText(std::string& out, std::string_view safe_text);
  // Appends one safe character, following the cursor column by its width;
  // returns the column where it starts.
  int AppendChar(std::string& out, std::string_view safe_char);
  // Appends the sequence that blanks `width` columns from `start` and puts
  // the cursor there; in the row above when the cursor is in column 1.
  void AppendEraseAt(std::string& out, int start, int width);
};

}  // namespace tavik
