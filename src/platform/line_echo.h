#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cursor_column.h"

namespace tavik {

// A line being edited at the end of the screen's current row: its text and,
// for each character echoed, where it went, so that erasing it takes exactly
// the columns it took.
class LineEcho {
 public:
  explicit LineEcho(CursorColumn& cursor) : cursor_(cursor) {}

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

  // Adds a typed key's text (safe, as the key decoder gives it) to the line
  // and appends its echo.
  void AppendTyped(std::string& out, std::string_view key_text);
  // Takes the last character (with the marks that joined it) off the line
  // and appends the sequence that erases it from the screen.
  void AppendEraseLast(std::string& out);
  void AppendEraseAll(std::string& out);
  // Appends the whole line afresh from the cursor (the row was drawn again),
  // so that the columns noted for erasing are right even if the width changed.
  void AppendAgain(std::string& out);

 private:
  struct EchoedChar {
    size_t bytes;  // of the line's text; 0 for further characters of one key
    int column;    // where it starts
    int width;     // columns, 0 for a mark that joins the character before
  };

  CursorColumn& cursor_;
  std::string text_;
  std::vector<EchoedChar> chars_;
};

}  // namespace tavik
