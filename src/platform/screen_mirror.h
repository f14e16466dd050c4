#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

// What the screen shows, kept from the bytes the VT console sends: every
// cell with its character and its PC colours, the cursor, the scroll region.
// It knows exactly the sequences the console emits (cursor moves, erasing,
// the scroll region, save and restore, the SGR colours of vt_codes.h), the
// terminal's wrap with its pending state at the last column, wide and
// combining characters.
//
// Terminals disagree about a resize (some cut the rows, some wrap them again,
// cells that appear are left in the terminal's default colours), so after
// one the console paints the whole screen again from here: Resize lays the
// window out at the new size, Paint gives the bytes that draw it.
class ScreenMirror {
 public:
  ScreenMirror(int columns, int rows);

  void Feed(std::string_view bytes);

  // The screen takes a new size. The window (rows 2 to the last; row 1 is
  // the title, which the console draws by itself) is laid out again: lines
  // that wrapped wrap again at the new width, each row keeps the colour it
  // was cleared in out to the new right edge, the cursor keeps its place in
  // its line, and the last line (or the cursor's, when lines below it are
  // empty) is on the last row. Rows that scrolled off the window's top come
  // back when the window grows; what they do not fill, above, is blank in
  // the colour of the window's top row.
  void Resize(int columns, int rows);

  // The bytes that draw rows 2 to the last whole, each cell in its colours
  // (without colours when `colour` is false), and put the cursor back where
  // it is, a pending wrap included: the window cleared in one colour, then
  // the rows that hold text or another colour. The colours are left as the last cell
  // drawn left them: the caller sets its own afterwards.
  std::string PaintWindow(bool colour) const;

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The cursor from 1; with a wrap pending the column is columns() + 1.
  int CursorRow() const { return row_ + 1; }
  int CursorColumn() const { return pending_ ? columns_ + 1 : column_ + 1; }
  // Row `row` (from 1) as text without trailing blanks, and the colours of
  // the cell at `column` (from 1): for tests and for whoever looks.
  std::string RowText(int row) const;
  int ForegroundAt(int row, int column) const;
  int BackgroundAt(int row, int column) const;

  // Rows kept from above the window's top, for a window that grows.
  static constexpr size_t kHistoryRows = 200;

 private:
  struct Cell {
    // The character's UTF-8 bytes with the combining marks that joined it,
    // as far as they fit; empty: a blank.
    char text[4] = {};
    uint8_t length = 0;
    uint8_t foreground = 7;
    uint8_t background = 0;
    bool tail = false;  // the right half of a wide character
    bool Blank() const { return length == 0 && !tail; }
  };
  // A row keeps its cells up to the last one written; the cells after them
  // are blanks in `fill`, the colour the row was last cleared in. So a
  // screen of any size costs what is written on it.
  struct Row {
    std::vector<Cell> cells;
    uint8_t fill = 0;
    bool wrapped = false;  // the row wrapped into the next one
  };

  static Row BlankRow(int background);
  static Cell BlankCell(int background);
  static Cell CellAt(const Row& row, int column);
  static Cell& Touch(Row& row, int column);
  void Byte(unsigned char byte);
  void Print(std::string_view character);
  void LineFeed();
  void Csi(char final);
  int Parameter(size_t index, int fallback) const;
  void Sgr();
  void EraseCells(int row, int from, int to);

  int columns_;
  int rows_;
  std::vector<Row> screen_;
  std::deque<Row> history_;  // rows that scrolled off the window's top, oldest first
  int row_ = 0;
  int column_ = 0;
  bool pending_ = false;
  int top_ = 0;
  int bottom_;
  int foreground_ = 7;
  int background_ = 0;
  struct Saved {
    int row = 0, column = 0;
    bool pending = false;
    int foreground = 7, background = 0;
  } saved_;

  enum class State { kGround, kEscape, kCsi };
  State state_ = State::kGround;
  std::string parameters_;
  std::string utf8_;
};

}  // namespace tavik
