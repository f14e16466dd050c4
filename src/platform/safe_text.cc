#include "platform/safe_text.h"

#include "common/utf8.h"

namespace tavik {

void AppendSafeText(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      const bool control = (b < 32 && b != '\b') || b == 127;
      out.push_back(control ? '?' : static_cast<char>(b));
      ++pos;
      continue;
    }
    const size_t n = Utf8SequenceAt(text, pos);
    if (n == 0) {  // not well-formed: this byte alone is replaced
      out.push_back('?');
      ++pos;
      continue;
    }
    // U+0080..U+009F are encoded C2 80..C2 9F; terminals may act on them.
    const bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[pos + 1]) <= 0x9F;
    if (c1) {
      out.push_back('?');
    } else {
      out.append(text.substr(pos, n));
    }
    pos += n;
  }
}

std::string SafeText(std::string_view text) {
  std::string out;
  AppendSafeText(out, text);
  return out;
}

std::string FitToColumns(std::string_view text, int columns) {
  std::string out;
  if (columns < 1) return out;
  size_t pos = 0;
  int used = 0;
  while (pos < text.size() && used < columns) {
    const size_t n = CharLengthAt(text, pos);
    out.append(text.substr(pos, n));
    pos += n;
    ++used;
  }
  out.append(static_cast<size_t>(columns - used), ' ');
  return out;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace tavik
