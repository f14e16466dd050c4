#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_editor.h"

namespace tavik {

// Keeps the screen in step with a line being edited, which starts at a
// column of the row the cursor is on and wraps over the rows below it.
// Show appends the bytes that turn what the screen shows into the editor's
// text with the cursor in its place: from the first unit that differs it
// writes the rest of the line, blanks what the old text covered beyond the
// new end, and moves the cursor with relative row moves and explicit columns
// (so it never depends on where a terminal puts a backspace at the row end).
class LineDisplay {
 public:
  // `start_column` is where the cursor is when the line starts: 1 to
  // columns, or columns + 1 right after the last column was written.
  LineDisplay(int columns, int start_column);

  void Show(std::string& out, std::string_view text, size_t cursor);
  // Moves the cursor to the end of the line shown and on to the start of the
  // next row, as Enter does.
  void Finish(std::string& out);

 private:
  // A place on the screen: the row counted from the line's first row, and
  // the column; columns + 1 means just after the last column, where the
  // terminal's wrap is pending.
  struct Place {
    int row;
    int column;
    friend bool operator==(const Place&, const Place&) = default;
  };
  struct Layout {
    std::vector<Place> starts;  // of each unit
    Place end;                  // after the last unit
  };

  Layout Lay(const std::vector<LineUnit>& units) const;
  int Linear(Place place) const { return place.row * columns_ + place.column - 1; }
  // Appends the moves to a real cell (column 1 to columns) from where the
  // cursor is.
  void MoveTo(std::string& out, Place to);
  // Puts the cursor at `to`, which may be just after the last column: then
  // at the start of the next row when the line reached it, or by writing
  // again the unit that ends there.
  void Reach(std::string& out, Place to, std::string_view text, const std::vector<LineUnit>& units,
             const Layout& layout);
  void Write(std::string& out, std::string_view text, const LineUnit& unit, Place start);

  int columns_;
  Place start_;
  std::string shown_;     // the text on the screen
  Place at_;              // where the cursor is
  int rows_reached_ = 0;  // the lowest row the line has used
};

}  // namespace tavik
