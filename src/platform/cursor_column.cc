#include "platform/cursor_column.h"

#include "platform/display_width.h"
#include "platform/vt_codes.h"
#include "text/utf8.h"

namespace tavik {

void CursorColumn::AppendText(std::string& out, std::string_view safe_text) {
  size_t pos = 0;
  while (pos < safe_text.size()) {
    if (safe_text[pos] == '\b') {
      // Terminals differ in where a backspace goes right after the last
      // column was written; an explicit column does not.
      if (column > columns) {
        column = columns;
        out += CursorColumnCode(column);
      } else if (column > 1) {
        --column;
        out += '\b';
      }
      ++pos;
      continue;
    }
    const size_t n = CharLengthAt(safe_text, pos);
    AppendChar(out, safe_text.substr(pos, n));
    pos += n;
  }
}

int CursorColumn::AppendChar(std::string& out, std::string_view safe_char) {
  const int width = CharWidthAt(safe_char, 0);
  out.append(safe_char);
  if (width == 0) return column;  // joins the character before it
  // The terminal wraps first after the last column was written, and before
  // a wide character that no longer fits (the last column stays empty).
  if (column > columns || (width == 2 && column == columns && columns > 1)) {
    column = 1;
    ++row;
  }
  const int start = column;
  column += width;
  return start;
}

void CursorColumn::AppendEraseAt(std::string& out, int start, int width) {
  // With the cursor in column 1 the character ends the row above (the line
  // wrapped after it or before the character that came next).
  if (column <= 1) out += CursorUpCode();
  // Explicit columns also clear a pending wrap after a blank in the last column.
  out += CursorColumnCode(start);
  out.append(static_cast<size_t>(width), ' ');
  out += CursorColumnCode(start);
  column = start;
}

}  // namespace tavik
