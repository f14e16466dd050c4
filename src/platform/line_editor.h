#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

namespace tavik {

// One step of the cursor in a line: a character together with the marks that
// join it (combining accents, zero-width joiners), as the screen shows them
// in one place. A mark at the very start of a line is a step of its own, of
// width 0.
struct LineUnit {
  size_t offset;  // in bytes
  size_t length;  // in bytes
  int width;      // in columns: 0, 1 or 2
};
std::vector<LineUnit> SplitIntoUnits(std::string_view text);

// The lines entered so far in this run, oldest first, for Up and Down. An
// empty line, or one equal to the newest, is not kept again; the oldest go
// once there are too many.
class LineHistory {
 public:
  void Add(std::string_view line);
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  static constexpr size_t kMaxLines = 100;
  std::deque<std::string> lines_;
};

// The line being edited: its text (safe, as the key decoder gives it, at most
// max_bytes bytes) and the cursor, a byte offset at the start of a unit or at
// the end. Takes the editing keys; Enter and the Esc rule are the console's.
//
//   a character       inserted at the cursor, refused when it would pass the limit
//   Backspace/Delete  remove the unit before / at the cursor
//   Left/Right        one unit; Home/End (Ctrl-A/Ctrl-E) to the start / end
//   Ctrl-U            removes everything before the cursor
//   Ctrl-W            removes the word before the cursor (and the blanks after it)
//   Up/Down           the previous / next line of the history, the cursor at
//                     its end; Down past the newest gives back the line that
//                     was being typed (changes to a recalled line are dropped)
class LineEditor {
 public:
  enum class Result {
    kChanged,  // the text changed (and maybe the cursor)
    kMoved,    // only the cursor moved
    kNothing,  // the key had nothing to act on
    kRefused,  // a character that would pass the limit
  };

  LineEditor(size_t max_bytes, const LineHistory& history);

  Result Apply(const KeyEvent& key);
  void Clear();  // Esc later in the line: nothing typed, a fresh line

  const std::string& text() const { return text_; }
  size_t cursor() const { return cursor_; }

 private:
  Result Insert(std::string_view typed);
  Result Erase(size_t from, size_t to);
  Result MoveTo(size_t position);
  Result Recall(size_t index);
  size_t PreviousStop() const;  // the start of the unit before the cursor
  size_t NextStop() const;      // the end of the unit at the cursor

  size_t max_bytes_;
  const LineHistory& history_;
  std::string text_;
  size_t cursor_ = 0;
  size_t recalled_;    // the history line shown; history size: the line being typed
  std::string typed_;  // the line being typed, kept while a recalled one is shown
};

}  // namespace tavik
