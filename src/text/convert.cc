/*
 * Changes short texts byte by byte, and reads and writes 16-bit numbers as decimal text.
 */
#include "text/convert.h"

#include <string>

namespace tavik {

Word20 UpperWord(std::string_view text) {
  Word20 result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    result.Set(i, AsciiUpper(result[i]));
  }
  return result;
}

// Moves each byte up to 90, not just letters: 'A' (65) becomes 'a' (97), but '1' (49) becomes 'Q'
// (81).
Word20 Add32UpToZ(std::string_view text) {
  Word20 result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    const auto c = static_cast<unsigned char>(result[i]);
    if (c <= 90) result.Set(i, static_cast<char>(c + 32));
  }
  return result;
}

int16_t Int16FromText(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == text.size()) return 0;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Stops long before value could overflow; 2^31 itself passes, so that -2147483648 can be read.
    if (value > int64_t{1} << 31) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  // Keeps the low 16 bits: 40000 gives -25536, and 65536 gives 0.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF));
}

Line255 DecimalText(int16_t value) {
  return Line255(std::to_string(value));
}

}  // namespace tavik
