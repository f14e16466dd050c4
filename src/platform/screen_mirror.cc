#include "platform/screen_mirror.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "platform/display_width.h"
#include "platform/vt_codes.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// The PC colour of an SGR colour parameter, or -1 for none.
int PcColourOf(int sgr, bool background) {
  for (int pc = 0; pc < 16; ++pc) {
    if ((background ? SgrBackground(pc) : SgrForeground(pc)) == sgr) return pc;
  }
  return -1;
}

}  // namespace

ScreenMirror::ScreenMirror(int columns, int rows)
    : columns_(std::max(columns, 1)), rows_(std::max(rows, 2)), bottom_(rows_ - 1) {
  screen_.assign(static_cast<size_t>(rows_), BlankRow(background_));
}

ScreenMirror::Row ScreenMirror::BlankRow(int background) {
  Row row;
  row.fill = static_cast<uint8_t>(background);
  return row;
}

ScreenMirror::Cell ScreenMirror::BlankCell(int background) {
  Cell blank;
  blank.background = static_cast<uint8_t>(background);
  return blank;
}

ScreenMirror::Cell ScreenMirror::CellAt(const Row& row, int column) {
  const auto c = static_cast<size_t>(column);
  return c < row.cells.size() ? row.cells[c] : BlankCell(row.fill);
}

ScreenMirror::Cell& ScreenMirror::Touch(Row& row, int column) {
  const auto c = static_cast<size_t>(column);
  if (c >= row.cells.size()) row.cells.resize(c + 1, BlankCell(row.fill));
  return row.cells[c];
}

void ScreenMirror::Feed(std::string_view bytes) {
  for (const char c : bytes) Byte(static_cast<unsigned char>(c));
}

void ScreenMirror::Byte(unsigned char byte) {
  switch (state_) {
    case State::kEscape:
      state_ = State::kGround;
      if (byte == '[') {
        state_ = State::kCsi;
        parameters_.clear();
      } else if (byte == '7') {
        saved_ = {row_, column_, pending_, foreground_, background_};
      } else if (byte == '8') {
        row_ = saved_.row;
        column_ = saved_.column;
        pending_ = saved_.pending;
        foreground_ = saved_.foreground;
        background_ = saved_.background;
      }
      return;
    case State::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) {
        if (parameters_.size() < 32) parameters_.push_back(static_cast<char>(byte));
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
    default:
      if (byte >= 0x20 && byte < 0x7F) Print(std::string_view(reinterpret_cast<char*>(&byte), 1));
  }
}

void ScreenMirror::Print(std::string_view character) {
  const int width = CharWidthAt(character, 0);
  if (width == 0) {
    // Joins the character before the cursor, as far as the cell holds it.
    int c = pending_ ? column_ : column_ - 1;
    if (c >= 0 && CellAt(screen_[row_], c).tail) --c;
    if (c < 0) return;
    Cell& cell = Touch(screen_[row_], c);
    if (cell.length + character.size() <= sizeof cell.text) {
      std::memcpy(cell.text + cell.length, character.data(), character.size());
      cell.length = static_cast<uint8_t>(cell.length + character.size());
    }
    return;
  }
  if (pending_ || (width == 2 && column_ == columns_ - 1 && columns_ > 1)) {
    screen_[row_].wrapped = true;
    LineFeed();
    column_ = 0;
    pending_ = false;
  }
  Cell cell;
  const size_t length = std::min(character.size(), sizeof cell.text);
  std::memcpy(cell.text, character.data(), length);
  cell.length = static_cast<uint8_t>(length);
  cell.foreground = static_cast<uint8_t>(foreground_);
  cell.background = static_cast<uint8_t>(background_);
  Row& row = screen_[row_];
  // A wide character half overwritten leaves a blank.
  if (CellAt(row, column_).tail && column_ > 0) {
    Touch(row, column_ - 1) = BlankCell(CellAt(row, column_).background);
  }
  Touch(row, column_) = cell;
  if (width == 2 && column_ + 1 < columns_) {
    Cell tail = cell;
    tail.length = 0;
    tail.tail = true;
    Touch(row, column_ + 1) = tail;
  }
  column_ += std::min(width, columns_ - column_);
  if (column_ >= columns_) {
    column_ = columns_ - 1;
    pending_ = true;
  }
}

void ScreenMirror::LineFeed() {
  if (row_ == bottom_) {
    if (top_ <= 1) {
      history_.push_back(screen_[top_]);
      if (history_.size() > kHistoryRows) history_.pop_front();
    }
    screen_.erase(screen_.begin() + top_);
    screen_.insert(screen_.begin() + bottom_, BlankRow(background_));
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

int ScreenMirror::Parameter(size_t index, int fallback) const {
  size_t at = 0;
  for (size_t i = 0; i < index; ++i) {
    at = parameters_.find(';', at);
    if (at == std::string::npos) return fallback;
    ++at;
  }
  int value = 0;
  bool any = false;
  for (; at < parameters_.size() && parameters_[at] >= '0' && parameters_[at] <= '9'; ++at) {
    value = std::min(value * 10 + (parameters_[at] - '0'), 100000);
    any = true;
  }
  return any ? value : fallback;
}

void ScreenMirror::Sgr() {
  const size_t count = static_cast<size_t>(std::count(parameters_.begin(), parameters_.end(), ';')) + 1;
  for (size_t i = 0; i < count; ++i) {
    const int p = Parameter(i, 0);
    if (p == 0) {
      foreground_ = 7;
      background_ = 0;
    } else if (const int fg = PcColourOf(p, false); fg >= 0) {
      foreground_ = fg;
    } else if (const int bg = PcColourOf(p, true); bg >= 0) {
      background_ = bg;
    }
  }
}

void ScreenMirror::EraseCells(int row, int from, int to) {
  Row& r = screen_[row];
  const Cell blank = BlankCell(background_);
  if (from > 0 && CellAt(r, from).tail) Touch(r, from - 1) = blank;
  if (to >= columns_) {
    r.cells.resize(std::min(r.cells.size(), static_cast<size_t>(from)));
    r.fill = static_cast<uint8_t>(background_);
    r.wrapped = false;
    return;
  }
  for (int c = from; c < to; ++c) {
    if (static_cast<size_t>(c) < r.cells.size() || r.fill != background_) Touch(r, c) = blank;
  }
}

void ScreenMirror::Csi(char final) {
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
      Sgr();
      return;  // colours leave a pending wrap as it is
    case 'r':
      top_ = std::clamp(Parameter(0, 1) - 1, 0, rows_ - 1);
      bottom_ = std::clamp(Parameter(1, rows_) - 1, top_, rows_ - 1);
      row_ = 0;
      column_ = 0;
      break;
    default:
      break;
  }
  pending_ = false;
}

void ScreenMirror::Resize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 2);
  // The window's rows, the history's first, are taken line by line (a line
  // is the rows that wrapped into each other) and laid out at the new width
  // as they come; only the cells written are moved, so that a resize of a
  // large screen costs what is written on it.
  std::vector<Row> laid;
  laid.reserve(history_.size() + static_cast<size_t>(rows_));
  const size_t cursor_at = history_.size() + static_cast<size_t>(std::max(row_ - 1, 0));
  constexpr size_t kNoCursor = static_cast<size_t>(-1);
  size_t cursor_offset = kNoCursor;  // in `line`, when the cursor is on it
  std::vector<Cell> line;
  int new_row = 0, new_column = 0;
  bool new_pending = false;
  size_t keep = 0;  // rows of `laid` up to the cursor's or the last line written

  const auto lay_out = [&](int fill) {
    const bool has_cursor = cursor_offset != kNoCursor;
    laid.push_back(BlankRow(fill));
    int c = 0;
    const auto wrap = [&] {
      laid.back().wrapped = true;
      laid.push_back(BlankRow(fill));
      c = 0;
    };
    for (size_t i = 0; i < line.size(); ++i) {
      const Cell& cell = line[i];
      if (cell.tail) continue;
      const int width = i + 1 < line.size() && line[i + 1].tail ? 2 : 1;
      if (c + width > columns) wrap();
      if (has_cursor && i == cursor_offset) {
        new_row = static_cast<int>(laid.size()) - 1;
        new_column = c;
      }
      Touch(laid.back(), c) = cell;
      if (width == 2 && c + 1 < columns) Touch(laid.back(), c + 1) = line[i + 1];
      c += std::min(width, columns);
    }
    if (has_cursor && cursor_offset >= line.size()) {
      // After the line's last character: as far beyond it as it was.
      int to = c + static_cast<int>(cursor_offset - line.size());
      while (to > columns) {
        wrap();
        to -= columns;
      }
      new_row = static_cast<int>(laid.size()) - 1;
      new_column = std::min(to, columns - 1);
      new_pending = to >= columns;
    }
    if (has_cursor || !line.empty()) keep = laid.size();
    line.clear();
    cursor_offset = kNoCursor;
  };
  size_t index = 0;
  const auto take = [&](Row& row) {
    if (index++ == cursor_at) {
      cursor_offset = line.size() + static_cast<size_t>(column_) + (pending_ ? 1 : 0);
    }
    if (row.wrapped) {
      // It ran to the last column (but for a wide character that did not fit).
      row.cells.resize(static_cast<size_t>(columns_), BlankCell(row.fill));
      line.insert(line.end(), row.cells.begin(), row.cells.end());
      return;
    }
    size_t end = row.cells.size();
    while (end > 0 && row.cells[end - 1].Blank() && row.cells[end - 1].background == row.fill) --end;
    line.insert(line.end(), row.cells.begin(), row.cells.begin() + static_cast<std::ptrdiff_t>(end));
    lay_out(row.fill);
  };
  for (Row& row : history_) take(row);
  for (int r = 1; r < rows_; ++r) take(screen_[r]);
  if (!line.empty() || cursor_offset != kNoCursor) lay_out(background_);
  // Empty lines below the cursor go.
  laid.resize(std::max<size_t>(keep, 1), BlankRow(background_));

  // As many rows as the window holds, ending with the cursor's row or the
  // last line; blank rows above when there are fewer.
  const int height = rows - 1;
  const int last = std::max(new_row, static_cast<int>(laid.size()) - 1);
  const int first = std::max(0, last - height + 1);
  const auto at = [&](int i) { return std::make_move_iterator(laid.begin() + i); };
  history_.assign(at(std::max(0, first - static_cast<int>(kHistoryRows))), at(first));
  const int missing = height - (last + 1 - first);
  Row title = std::move(screen_[0]);
  if (title.cells.size() > static_cast<size_t>(columns)) {
    title.cells.resize(static_cast<size_t>(columns));
    if (title.cells.back().tail) title.cells.back() = BlankCell(title.cells.back().background);
  }
  screen_.clear();
  screen_.push_back(std::move(title));
  screen_.insert(screen_.end(), static_cast<size_t>(missing), BlankRow(laid[first].fill));
  screen_.insert(screen_.end(), at(first), at(last + 1));
  columns_ = columns;
  rows_ = rows;
  row_ = 1 + new_row - first + missing;
  column_ = new_column;
  pending_ = new_pending;
  // A terminal's scroll region is the whole screen again after a resize.
  top_ = 0;
  bottom_ = rows_ - 1;
  saved_ = {};
}

std::string ScreenMirror::PaintWindow(bool colour) const {
  std::string out;
  int foreground = -1, background = -1;
  const auto colours = [&](int fg, int bg) {
    if (!colour) return;
    if (fg != foreground) out += ForegroundCode(foreground = fg);
    if (bg != background) out += BackgroundCode(background = bg);
  };
  const auto put = [&](const Cell& cell) {
    colours(cell.foreground, cell.background);
    if (cell.length == 0) {
      out += ' ';
    } else {
      out.append(cell.text, cell.length);
    }
  };
  // The window is cleared first in the colour its top row was cleared in;
  // then only the rows that hold something, or another colour, are drawn.
  const int window_fill = screen_[1].fill;
  out += CursorPositionCode(2, 1);
  if (colour) out += BackgroundCode(background = window_fill);
  out += kClearToScreenEndCode;
  for (int r = 1; r < rows_; ++r) {
    const Row& row = screen_[r];
    const std::vector<Cell>& cells = row.cells;
    // A row that wrapped is written to its last column, and the row it
    // wrapped into follows without a move, so that the terminal wraps it as
    // it did (and knows the two rows for one line). Otherwise the blanks at
    // the row's end in its fill colour are one erase, or none in the
    // window's.
    const bool continued = r > 1 && screen_[r - 1].wrapped;
    size_t end = static_cast<size_t>(columns_);
    if (!row.wrapped) {
      end = std::min(cells.size(), end);
      while (end > 0 && cells[end - 1].Blank() && cells[end - 1].background == row.fill) --end;
    }
    const bool other_fill = colour && row.fill != window_fill;
    if (!continued) {
      if (end == 0 && !other_fill) continue;
      out += CursorPositionCode(r + 1, 1);
    }
    for (size_t c = 0; c < end; ++c) {
      const Cell cell = CellAt(row, static_cast<int>(c));
      if (!cell.tail) put(cell);
    }
    if (other_fill && end < static_cast<size_t>(columns_)) {
      if (row.fill != background) out += BackgroundCode(background = row.fill);
      out += kClearToLineEndCode;
    }
  }
  if (pending_) {
    // The last column was written and the terminal wraps before the next
    // character: write that cell again so that the terminal is in that state.
    const Row& row = screen_[row_];
    const int last = CellAt(row, columns_ - 1).tail && columns_ > 1 ? columns_ - 2 : columns_ - 1;
    out += CursorPositionCode(row_ + 1, last + 1);
    put(CellAt(row, last));
  } else {
    out += CursorPositionCode(row_ + 1, column_ + 1);
  }
  return out;
}

std::string ScreenMirror::RowText(int row) const {
  std::string text;
  for (const Cell& cell : screen_[row - 1].cells) {
    if (cell.tail) continue;
    if (cell.length == 0) {
      text += ' ';
    } else {
      text.append(cell.text, cell.length);
    }
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

int ScreenMirror::ForegroundAt(int row, int column) const {
  return CellAt(screen_[row - 1], column - 1).foreground;
}

int ScreenMirror::BackgroundAt(int row, int column) const {
  return CellAt(screen_[row - 1], column - 1).background;
}

}  // namespace tavik
