#pragma once

namespace tavik {

// Where Tavik's typed lines end a row on a screen narrower than the 80
// columns its texts were written for: at a blank, rather than in the middle
// of a word as the screen's own wrap would. A blank ends the row when the
// word after it does not fit on what is left of the row but fits on a row of
// its own, or when the row is full (so that no row starts with a blank). A
// word wider than the screen is left to the screen's wrap. At 80 columns and
// more nothing changes: the lines wrap as the screen wraps them.
class RowBreaker {
 public:
  static constexpr int kFullWidth = 80;

  // `columns`: the screen's width; `room`: cells left on the cursor's row.
  RowBreaker(int columns, int room) { Sync(columns, room); }

  // The screen as it is now (it may have changed size meanwhile).
  void Sync(int columns, int room) {
    columns_ = columns;
    room_ = room;
  }

  // Before a blank followed by a word `next_word_width` cells wide: true
  // when the row ends here instead of the blank.
  bool BreaksAtBlank(int next_word_width) const {
    if (columns_ >= kFullWidth) return false;
    if (room_ >= 1 + next_word_width) return false;
    if (room_ <= 0) return true;
    return next_word_width <= columns_ && room_ < columns_;
  }

  // A character `width` cells wide was written.
  void Advance(int width) { room_ = width > room_ ? columns_ - width : room_ - width; }
  // The row ended.
  void NewRow() { room_ = columns_; }

 private:
  int columns_ = kFullWidth;
  int room_ = kFullWidth;
};

}  // namespace tavik
