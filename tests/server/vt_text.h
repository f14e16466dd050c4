#pragma once

// Reading the VT stream a conversation sends, for the tests of the server.

#include <string>
#include <string_view>

namespace tavik::testing {

// The text the VT output shows, line after line: control sequences left
// out, a backspace taking back the character before it (the typewriter's
// typos, the "!" written over a fact's blank).
inline std::string VisibleText(std::string_view vt) {
  std::string shown;
  for (size_t i = 0; i < vt.size(); ++i) {
    const char c = vt[i];
    if (c == '\x1b' && i + 1 < vt.size() && vt[i + 1] == '[') {
      i += 2;
      while (i < vt.size() && !(vt[i] >= 0x40 && vt[i] <= 0x7e)) ++i;
    } else if (c == '\x1b') {
      ++i;  // a two-byte escape: save or restore the cursor
    } else if (c == '\b') {
      if (!shown.empty() && shown.back() != '\n') shown.pop_back();
    } else if (c != '\r') {
      shown += c;
    }
  }
  return shown;
}

// How often `part` occurs in `text`, overlaps counted.
inline size_t CountOf(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The name prompt as the console writes it: the user's colour (15), "> ".
inline constexpr std::string_view kNamePrompt = "\x1b[97m> ";

}  // namespace tavik::testing
