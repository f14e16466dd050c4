/*
 * Turns bytes into hex and back, and builds SQL expressions from bytes and text.
 */
#include "pgstore/sql_text.h"

namespace tavik {
namespace {

// Any other character counts as 0, so FromHex never reports bad input.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be negative, and shifting it would index outside kDigits. Byte 0xE9 gives
    // 14 and 9, hence "e9".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string FromHex(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // An odd last digit is dropped: "4a4" yields the one byte 0x4A.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(DigitValue(hex[i]) * 16 + DigitValue(hex[i + 1]));
  }
  return bytes;
}

std::string SqlBytes(std::string_view bytes) { return "decode('" + ToHex(bytes) + "', 'hex')"; }

std::string SqlString(std::string_view text) {
  std::string literal = "'";
  for (const char c : text) {
    // Doubling keeps a quote inside the literal: it's becomes 'it''s'.
    if (c == '\'') literal += '\'';
    literal += c;
  }
  return literal + "'";
}

}  // namespace tavik
