#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavik {

// Fills an answer frame: every "{0}" to "{9}" in `frame` is replaced by that
// value, in one pass, so text taken from a value is never read as a frame
// itself. Any other character of the frame is copied as it stands.
inline std::string Fill(std::string_view frame, std::initializer_list<std::string_view> values) {
  std::string text;
  for (size_t k = 0; k < frame.size(); ++k) {
    if (frame[k] == '{' && k + 2 < frame.size() && frame[k + 2] == '}' && frame[k + 1] >= '0' &&
        frame[k + 1] <= '9') {
      const auto index = static_cast<size_t>(frame[k + 1] - '0');
      if (index < values.size()) {
        text.append(values.begin()[index]);
        k += 2;
        continue;
      }
    }
    text += frame[k];
  }
  return text;
}

}  // namespace tavik
