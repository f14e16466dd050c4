/*
 * Checks UTF-8 by the lead byte and the bytes after it, and uses that check to step through text
 * and to cut it. Utf8CodePointAt does no checking of its own, so it needs a position and length
 * that Utf8SequenceAt has accepted.
 */
#include "text/utf8.h"

namespace tavik {

namespace {

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

size_t Utf8SequenceAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return 1;
  size_t length;
  // Only the second byte has a range that depends on the lead byte; later ones take the full 80 to
  // BF. E0 80 80 fails because its second byte is below A0.
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) min_second = 0xA0;  // overlong
    if (b0 == 0xED) max_second = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) min_second = 0x90;  // overlong
    if (b0 == 0xF4) max_second = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  if (b1 < min_second || b1 > max_second) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) return 0;
  }
  return length;
}

char32_t Utf8CodePointAt(std::string_view text, size_t pos, size_t length) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

size_t CharLengthAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const size_t n = Utf8SequenceAt(text, pos);
  return n == 0 ? 1 : n;
}

size_t Utf8SafePrefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  // The limit falls inside the text. If a well-formed sequence straddles the
  // limit, drop it whole; anything else is cut at the byte.
  size_t start = max_bytes;
  // A sequence has at most three bytes after its lead, so three steps back suffice. With "a" then
  // E3 81 82 and a limit of 3, two steps back reach E3; its length 3 exceeds 2, so only "a" is
  // kept.
  for (size_t back = 1; back <= 3 && back <= max_bytes; ++back) {
    const size_t pos = max_bytes - back;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (!IsContinuation(b)) {
      const size_t n = Utf8SequenceAt(text, pos);
      if (n > back) start = pos;
      break;
    }
  }
  return start;
}

}  // namespace tavik
