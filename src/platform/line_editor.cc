/*
 * Edits one line of text in memory, without touching the screen. Apply turns each key into a byte
 * range to erase, a cursor position, an insertion or a history index, and its result tells the
 * caller what changed. Left, Right, Backspace and Delete find their stops by splitting the text
 * into units again, so no unit list has to be kept up to date.
 */
#include "platform/line_editor.h"

#include <utility>

#include "platform/display_width.h"
#include "text/utf8.h"

namespace tavik {

std::vector<LineUnit> SplitIntoUnits(std::string_view text) {
  std::vector<LineUnit> units;
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = CharLengthAt(text, pos);
    const int width = CharWidthAt(text, pos);
    // An "e" followed by the two-byte accent U+0301 gives one unit of length 3 and width 1.
    if (width == 0 && !units.empty()) {
      units.back().length += length;  // joins the character before it
    } else {
      units.push_back({pos, length, width});
    }
    pos += length;
  }
  return units;
}

void LineHistory::Add(std::string_view line) {
  if (line.empty() || (!lines_.empty() && lines_.back() == line)) return;
  lines_.emplace_back(line);
  if (lines_.size() > kMaxLines) lines_.pop_front();
}

LineEditor::LineEditor(size_t max_bytes, const LineHistory& history)
    : max_bytes_(max_bytes), history_(history), recalled_(history.lines().size()) {}

void LineEditor::Clear() {
  text_.clear();
  cursor_ = 0;
  recalled_ = history_.lines().size();
  typed_.clear();
}

LineEditor::Result LineEditor::Apply(const KeyEvent& key) {
  using Kind = KeyEvent::Kind;
  switch (key.kind) {
    case Kind::kChar:
      return Insert(key.text);
    case Kind::kBackspace:
      return Erase(PreviousStop(), cursor_);
    case Kind::kDelete:
      return Erase(cursor_, NextStop());
    case Kind::kKillLine:
      return Erase(0, cursor_);
    case Kind::kDeleteWord: {
      // With "ab cd" and two blanks, the cursor at 7, the first loop stops at 5 and the second at
      // 3, leaving "ab" and one blank.
      size_t from = cursor_;
      while (from > 0 && text_[from - 1] == ' ') --from;
      while (from > 0 && text_[from - 1] != ' ') --from;
      return Erase(from, cursor_);
    }
    case Kind::kLeft:
      return MoveTo(PreviousStop());
    case Kind::kRight:
      return MoveTo(NextStop());
    case Kind::kHome:
      return MoveTo(0);
    case Kind::kEnd:
      return MoveTo(text_.size());
    case Kind::kUp:
      return recalled_ == 0 ? Result::kNothing : Recall(recalled_ - 1);
    case Kind::kDown:
      return recalled_ >= history_.lines().size() ? Result::kNothing : Recall(recalled_ + 1);
    case Kind::kEnter:
    case Kind::kEsc:
    case Kind::kIgnored:
      break;
  }
  return Result::kNothing;
}

LineEditor::Result LineEditor::Insert(std::string_view typed) {
  // The limit counts bytes, and a key's text goes in whole or not at all.
  if (text_.size() + typed.size() > max_bytes_) return Result::kRefused;
  text_.insert(cursor_, typed);
  cursor_ += typed.size();
  return Result::kChanged;
}

LineEditor::Result LineEditor::Erase(size_t from, size_t to) {
  if (from >= to) return Result::kNothing;
  text_.erase(from, to - from);
  cursor_ = from;
  return Result::kChanged;
}

LineEditor::Result LineEditor::MoveTo(size_t position) {
  if (position == cursor_) return Result::kNothing;
  cursor_ = position;
  return Result::kMoved;
}

LineEditor::Result LineEditor::Recall(size_t index) {
  const std::deque<std::string>& lines = history_.lines();
  // Saved only when leaving the typed line; a step between history lines must not overwrite it.
  if (recalled_ == lines.size()) typed_ = text_;
  recalled_ = index;
  text_ = index == lines.size() ? std::exchange(typed_, {}) : lines[index];
  // Add sets no length limit, so a recalled line may be longer than this editor allows.
  text_.resize(Utf8SafePrefix(text_, max_bytes_));
  cursor_ = text_.size();
  return Result::kChanged;
}

size_t LineEditor::PreviousStop() const {
  size_t stop = 0;
  for (const LineUnit& unit : SplitIntoUnits(text_)) {
    // With the cursor at 0 this stops at once and returns 0, so Erase and MoveTo report that
    // nothing happened.
    if (unit.offset >= cursor_) break;
    stop = unit.offset;
  }
  return stop;
}

size_t LineEditor::NextStop() const {
  for (const LineUnit& unit : SplitIntoUnits(text_)) {
    if (unit.offset + unit.length > cursor_) return unit.offset + unit.length;
  }
  return text_.size();
}

}  // namespace tavik
