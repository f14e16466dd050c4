#pragma once

#include <cstddef>
#include <string>

namespace tavik {

// Escape sequences for a VT100-compatible colour terminal, and the mapping of
// the console's screen model onto it. Rows and columns are 1-based screen
// coordinates unless said otherwise.

// SGR parameter for a PC colour (0-15; other values use their low four bits)
// as foreground (30-37, 90-97) or background (40-47, 100-107).
int SgrForeground(int pc_color);
int SgrBackground(int pc_color);

std::string ForegroundCode(int pc_color);                   // ESC [ n m
std::string BackgroundCode(int pc_color);                   // ESC [ n m
std::string CursorPositionCode(int row, int column);        // ESC [ row ; column H
std::string CursorColumnCode(int column);                   // ESC [ column G
std::string CursorUpCode();                                 // ESC [ A
std::string ScrollRegionCode(int top_row, int bottom_row);  // ESC [ top ; bottom r

inline constexpr char kClearScreenCode[] = "\x1b[2J";       // whole screen, background colour
inline constexpr char kClearToScreenEndCode[] = "\x1b[J";   // cursor to the end of the screen
inline constexpr char kClearToLineEndCode[] = "\x1b[K";     // cursor to the end of its row
inline constexpr char kResetScrollRegionCode[] = "\x1b[r";  // whole screen scrolls (homes cursor)
inline constexpr char kSaveCursorCode[] = "\x1b\x37";       // ESC 7: position and attributes
inline constexpr char kRestoreCursorCode[] = "\x1b\x38";    // ESC 8
inline constexpr char kLineEnd[] = "\r\n";

// Screen row of window row `row` for a window from `top_row` to `last_row`:
// kLastWindowRow is always the last row; other rows count from top_row and
// are clamped to the window.
int WindowRowToScreenRow(int row, int top_row, int last_row);
// `column` clamped to 1..width.
int ClampColumn(int column, int width);

// Writes into `buffer` the sequence that hands the screen back to the shell:
// the whole screen scrolls again, attributes reset, cursor visible, cursor to
// column 1 of the last row `rows` and one line end so that the shell starts
// on a fresh line. Returns its length (cut to `capacity`). Allocates nothing
// and calls nothing, so that signal handlers can use it.
size_t FormatRestoreCode(char* buffer, size_t capacity, int rows);

}  // namespace tavik
