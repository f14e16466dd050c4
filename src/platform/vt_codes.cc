/*
 * Builds the escape sequences as strings and maps console colours, rows and columns to what the
 * terminal expects. The restore sequence is instead written into a caller's buffer, because it
 * must also work inside a signal handler.
 */
#include "platform/vt_codes.h"

#include <algorithm>

#include "services/console.h"

namespace tavik {

namespace {

// PC colour order is blue-green-red in the bits; ANSI order is red-green-blue.
constexpr int kAnsiHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Csi(int a, char final) {
  return "\x1b[" + std::to_string(a) + final;
}
std::string Csi(int a, int b, char final) {
  return "\x1b[" + std::to_string(a) + ';' + std::to_string(b) + final;
}

}  // namespace

// Colour 12 has its bright bit set and hue 4, which maps to ANSI 1, so the result is 91, and 101
// as background.
int SgrForeground(int pc_color) {
  const int c = pc_color & 0x0F;
  return (c < 8 ? 30 : 90) + kAnsiHue[c & 7];
}

int SgrBackground(int pc_color) {
  return SgrForeground(pc_color) + 10;
}

std::string ForegroundCode(int pc_color) {
  return Csi(SgrForeground(pc_color), 'm');
}
std::string BackgroundCode(int pc_color) {
  return Csi(SgrBackground(pc_color), 'm');
}
std::string CursorPositionCode(int row, int column) {
  return Csi(row, column, 'H');
}
std::string CursorColumnCode(int column) {
  return Csi(column, 'G');
}
std::string CursorUpCode() {
  return "\x1b[A";
}
std::string ScrollRegionCode(int top_row, int bottom_row) {
  return Csi(top_row, bottom_row, 'r');
}

int WindowRowToScreenRow(int row, int top_row, int last_row) {
  // std::clamp requires its low bound not to exceed its high one, so an inverted window shrinks to
  // its top row.
  if (last_row < top_row) last_row = top_row;
  if (row == kLastWindowRow) return last_row;
  return std::clamp(row + top_row - 1, top_row, last_row);
}

int ClampColumn(int column, int width) {
  return std::clamp(column, 1, std::max(width, 1));
}

size_t FormatRestoreCode(char* buffer, size_t capacity, int rows) {
  size_t n = 0;
  auto put = [&](const char* s) {
    while (*s != '\0' && n < capacity) buffer[n++] = *s++;
  };
  // Resetting the region homes the cursor, so this must come before the cursor is positioned.
  put(kResetScrollRegionCode);
  put("\x1b[0m\x1b[?25h\x1b[");
  // The row number in decimal, without any library call.
  char digits[12];
  // Digits come out lowest first: 25 is stored as 5, 2 and then copied backwards.
  int count = 0;
  unsigned value = rows > 0 ? static_cast<unsigned>(rows) : 1u;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 11);
  while (count > 0 && n < capacity) buffer[n++] = digits[--count];
  put(";1H");
  put(kLineEnd);
  return n;
}

}  // namespace tavik
