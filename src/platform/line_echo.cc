/*
 * Echoes typed text in its SafeText form and notes the start column and width of each echoed
 * character, so that erasing can walk back from the newest note. The text and the notes change
 * together: the byte counts in the notes add up to the size of the text.
 */
#include "platform/line_echo.h"

#include <utility>

#include "text/utf8.h"
#include "platform/display_width.h"
#include "platform/safe_text.h"

namespace tavik {

void LineEcho::AppendTyped(std::string& out, std::string_view key_text) {
  const std::string safe = SafeText(key_text);
  for (size_t pos = 0; pos < safe.size(); pos += CharLengthAt(safe, pos)) {
    const std::string_view one = std::string_view(safe).substr(pos, CharLengthAt(safe, pos));
    const int width = CharWidthAt(one, 0);
    const int start = cursor_.AppendChar(out, one);
    // The first echoed character carries the key's whole byte count, so the sum stays right when
    // SafeText yields several.
    chars_.push_back({pos == 0 ? key_text.size() : 0, start, width});
  }
  text_ += key_text;
}

void LineEcho::AppendEraseLast(std::string& out) {
  // A character goes with the marks that joined it: the screen shows them as one.
  while (!chars_.empty()) {
    const EchoedChar last = chars_.back();
    chars_.pop_back();
    text_.resize(text_.size() - last.bytes);
    if (last.width > 0) {
      cursor_.AppendEraseAt(out, last.column, last.width);
      return;
    }
  }
}

void LineEcho::AppendEraseAll(std::string& out) {
  while (!chars_.empty()) AppendEraseLast(out);
}

void LineEcho::AppendAgain(std::string& out) {
  // Emptied first, because AppendTyped builds the text and its notes up again.
  const std::string text = std::exchange(text_, {});
  chars_.clear();
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = CharLengthAt(text, pos);
    AppendTyped(out, std::string_view(text).substr(pos, n));
    pos += n;
  }
}

}  // namespace tavik
