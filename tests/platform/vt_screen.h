#pragma once

// A small model of a VT screen for tests: it takes the bytes a console sends
// and keeps the cells, the cursor and the bells, as a terminal emulator
// would. It knows the sequences the console uses (cursor moves, erasing,
// the scroll region, save and restore), the terminal's automatic wrap with
// its pending state at the last column, wide and combining characters; SGR
// attributes are accepted and not kept. Rows that scroll off the top of the
// whole screen go to a history. A resize rewraps the lines that wrapped,
// keeping the cursor at its place in its line and the last line at the
// bottom (rows come back from the history), as tmux does.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_width.h"
#include "platform/vt_codes.h"
#include "text/utf8.h"

namespace tavik::testing {

class VtScreen {
 public:
  VtScreen(int columns, int rows) : columns_(columns), rows_(rows) {
    cells_.assign(rows_, Row(columns_));
    wrapped_.assign(rows_, false);
    bottom_ = rows_ - 1;
  }

  void Feed(std::string_view bytes) {
    for (const char c : bytes) Byte(static_cast<unsigned char>(c));
  }

  // Row `row` (from 1) as text, without its trailing blanks.
  std::string RowText(int row) const {
    std::string text;
    for (const Cell& cell : cells_[row - 1]) {
      if (!cell.tail) text += cell.text.empty() ? " " : cell.text;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The cursor as the terminal shows it, from 1 (with a wrap pending it is
  // still in the last column).
  int CursorRow() const { return row_ + 1; }
  int CursorColumn() const { return column_ + 1; }
  int bells() const { return bells_; }
  // The background of the cell at `row`, `column` (from 1).
  int BackgroundAt(int row, int column) const { return cells_[row - 1][column - 1].background; }

  // The terminal takes a new size: the lines that wrapped are wrapped again
  // at the new width, the cursor stays at its place in its line, the rows
  // that no longer fit go from the top, and the scroll region is the whole
  // screen again.
  void Resize(int columns, int rows) {
    // The lines, each made of the rows that wrapped into each other, the
    // history's first.
    std::vector<Row> all_rows = history_;
    all_rows.insert(all_rows.end(), cells_.begin(), cells_.end());
    std::vector<bool> all_wrapped = history_wrapped_;
    all_wrapped.insert(all_wrapped.end(), wrapped_.begin(), wrapped_.end());
    const int cursor_at = static_cast<int>(history_.size()) + row_;
    std::vector<Row> lines;
    size_t cursor_line = 0, cursor_offset = 0;
    for (int r = 0; r < static_cast<int>(all_rows.size()); ++r) {
      if (r == 0 || !all_wrapped[r - 1]) lines.emplace_back();
      if (r == cursor_at) {
        cursor_line = lines.size() - 1;
        cursor_offset = lines.back().size() + column_ + (pending_ ? 1 : 0);
      }
      Row row = all_rows[r];
      if (!all_wrapped[r]) {
        while (!row.empty() && row.back().text.empty() && !row.back().tail) row.pop_back();
      }
      lines.back().insert(lines.back().end(), row.begin(), row.end());
    }
    // Empty lines below the cursor go.
    while (lines.size() > cursor_line + 1 && lines.back().empty()) lines.pop_back();
    std::vector<Row> cells;
    std::vector<bool> wrapped;
    int new_row = 0, new_column = 0;
    bool new_pending = false;
    for (size_t l = 0; l < lines.size(); ++l) {
      const Row& line = lines[l];
      cells.emplace_back(columns);
      wrapped.push_back(false);
      int c = 0;
      auto place_cursor = [&](size_t offset) {
        if (l == cursor_line && offset == cursor_offset) {
          new_row = static_cast<int>(cells.size()) - 1;
          new_column = c;
          new_pending = false;
        }
      };
      for (size_t i = 0; i < line.size(); ++i) {
        const Cell& cell = line[i];
        if (cell.tail) continue;
        const int width = i + 1 < line.size() && line[i + 1].tail ? 2 : 1;
        if (c + width > columns) {
          wrapped.back() = true;
          cells.emplace_back(columns);
          wrapped.push_back(false);
          c = 0;
        }
        place_cursor(i);
        cells.back()[c] = cell;
        if (width == 2) cells.back()[c + 1] = Cell{"", true};
        c += width;
      }
      if (l == cursor_line && cursor_offset >= line.size()) {
        // After the line's last character: as far beyond it as it was.
        int to = c + static_cast<int>(cursor_offset - line.size());
        while (to > columns) {
          wrapped.back() = true;
          cells.emplace_back(columns);
          wrapped.push_back(false);
          to -= columns;
        }
        new_row = static_cast<int>(cells.size()) - 1;
        new_column = std::min(to, columns - 1);
        new_pending = to >= columns;
      }
    }
    // As many rows as fit, ending with the cursor's row or the last line.
    const int last = std::max(new_row, static_cast<int>(cells.size()) - 1);
    const int first = std::max(0, last - rows + 1);
    history_.assign(cells.begin(), cells.begin() + first);
    history_wrapped_.assign(wrapped.begin(), wrapped.begin() + first);
    cells_.assign(cells.begin() + first, cells.begin() + last + 1);
    wrapped_.assign(wrapped.begin() + first, wrapped.begin() + last + 1);
    cells_.resize(rows, Row(columns));
    wrapped_.resize(rows, false);
    columns_ = columns;
    rows_ = rows;
    row_ = new_row - first;
    column_ = new_column;
    pending_ = new_pending;
    top_ = 0;
    bottom_ = rows_ - 1;
  }

 private:
  struct Cell {
    std::string text;   // empty: a blank
    bool tail = false;  // the right half of a wide character
    int background = -1;
  };
  using Row = std::vector<Cell>;

  void Byte(unsigned char byte) {
    switch (state_) {
      case State::kEscape:
        state_ = State::kGround;
        if (byte == '[') {
          state_ = State::kCsi;
          parameters_.clear();
        } else if (byte == '7') {
          saved_ = {row_, column_, pending_};
        } else if (byte == '8') {
          row_ = saved_.row;
          column_ = saved_.column;
          pending_ = saved_.pending;
        }
        return;
      case State::kCsi:
        if (byte >= 0x20 && byte <= 0x3F) {
          parameters_.push_back(static_cast<char>(byte));
        } else {
          state_ = State::kGround;
          Csi(static_cast<char>(byte));
        }
        return;
      case State::kGround:
        break;
    }
    if (!utf8_.empty() || byte >= 0x80) {
      utf8_.push_back(static_cast<char>(byte));
      const size_t length = Utf8SequenceAt(utf8_, 0);
      if (length == utf8_.size()) {
        Print(utf8_);
        utf8_.clear();
      } else if (utf8_.size() >= 4) {
        utf8_.clear();
      }
      return;
    }
    switch (byte) {
      case 0x1b:
        state_ = State::kEscape;
        return;
      case '\r':
        column_ = 0;
        pending_ = false;
        return;
      case '\n':
        LineFeed();
        pending_ = false;
        return;
      case '\b':
        if (column_ > 0 && !pending_) --column_;
        pending_ = false;
        return;
      case '\a':
        ++bells_;
        return;
      default:
        if (byte >= 0x20 && byte < 0x7F) Print(std::string(1, static_cast<char>(byte)));
    }
  }

  void Print(const std::string& character) {
    const int width = CharWidthAt(character, 0);
    if (width == 0) {
      // Joins the character before the cursor.
      int c = pending_ ? column_ : column_ - 1;
      if (c >= 0 && cells_[row_][c].tail) --c;
      if (c >= 0) cells_[row_][c].text += character;
      return;
    }
    if (pending_ || (width == 2 && column_ == columns_ - 1)) {
      wrapped_[row_] = true;
      LineFeed();
      column_ = 0;
      pending_ = false;
    }
    cells_[row_][column_] = Cell{character, false, background_};
    if (width == 2) cells_[row_][column_ + 1] = Cell{"", true, background_};
    column_ += width;
    if (column_ >= columns_) {
      column_ = columns_ - 1;
      pending_ = true;
    }
  }

  void LineFeed() {
    if (row_ == bottom_) {
      if (top_ == 0) {
        history_.push_back(cells_[0]);
        history_wrapped_.push_back(wrapped_[0]);
      }
      cells_.erase(cells_.begin() + top_);
      cells_.insert(cells_.begin() + bottom_, Row(columns_, Cell{"", false, background_}));
      wrapped_.erase(wrapped_.begin() + top_);
      wrapped_.insert(wrapped_.begin() + bottom_, false);
    } else if (row_ < rows_ - 1) {
      ++row_;
    }
  }

  int Parameter(size_t index, int fallback) const {
    std::vector<std::string> parts(1);
    for (const char c : parameters_) {
      if (c == ';') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    if (index >= parts.size() || parts[index].empty()) return fallback;
    return std::stoi(parts[index]);
  }

  void EraseCells(int row, int from, int to) {
    for (int c = from; c < to; ++c) cells_[row][c] = Cell{"", false, background_};
    if (to >= columns_) wrapped_[row] = false;
  }

  void Csi(char final) {
    if (!parameters_.empty() && parameters_[0] == '?') return;  // modes
    const int n = std::max(Parameter(0, 1), 1);
    switch (final) {
      case 'A':
        row_ = std::max(row_ >= top_ ? top_ : 0, row_ - n);
        break;
      case 'B':
        row_ = std::min(row_ <= bottom_ ? bottom_ : rows_ - 1, row_ + n);
        break;
      case 'C':
        column_ = std::min(columns_ - 1, column_ + n);
        break;
      case 'D':
        column_ = std::max(0, column_ - n);
        break;
      case 'G':
        column_ = std::clamp(n - 1, 0, columns_ - 1);
        break;
      case 'H':
        row_ = std::clamp(Parameter(0, 1) - 1, 0, rows_ - 1);
        column_ = std::clamp(Parameter(1, 1) - 1, 0, columns_ - 1);
        break;
      case 'J':
        if (Parameter(0, 0) == 2) {
          for (int r = 0; r < rows_; ++r) EraseCells(r, 0, columns_);
        } else {
          EraseCells(row_, column_, columns_);
          for (int r = row_ + 1; r < rows_; ++r) EraseCells(r, 0, columns_);
        }
        break;
      case 'K':
        EraseCells(row_, column_, columns_);
        break;
      case 'm':
        for (size_t i = 0;; ++i) {
          const int p = Parameter(i, -2);
          if (p == -2) break;
          if (p == 0) background_ = -1;
          for (int pc = 0; pc < 16; ++pc) {
            if (SgrBackground(pc) == p) background_ = pc;
          }
        }
        return;
      case 'r':
        top_ = std::clamp(Parameter(0, 1) - 1, 0, rows_ - 1);
        bottom_ = std::clamp(Parameter(1, rows_) - 1, top_, rows_ - 1);
        row_ = 0;
        column_ = 0;
        break;
      default:
        break;  // SGR and the rest: nothing on the cells
    }
    pending_ = false;
  }

  enum class State { kGround, kEscape, kCsi };

  int columns_;
  int rows_;
  std::vector<Row> cells_;
  std::vector<bool> wrapped_;  // the row wrapped into the next one
  std::vector<Row> history_;
  std::vector<bool> history_wrapped_;
  int row_ = 0;
  int column_ = 0;
  bool pending_ = false;  // the last column was written; the next character wraps
  int top_ = 0;
  int bottom_;
  struct Saved {
    int row = 0;
    int column = 0;
    bool pending = false;
  } saved_;
  int bells_ = 0;
  int background_ = -1;
  State state_ = State::kGround;
  std::string parameters_;
  std::string utf8_;
};

}  // namespace tavik::testing
