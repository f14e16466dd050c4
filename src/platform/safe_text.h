#pragma once

#include <string>
#include <string_view>

namespace tavik {

// A code point that is multi-byte in UTF-8 and must not reach the screen as
// it is: a C1 control (U+0080..U+009F), which terminals may act on, or a
// Unicode bidirectional control (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069), with which one user's text could reorder what is shown
// around it.
bool IsUnsafeCodePoint(char32_t code_point);

// Appends `text` to `out` in a form that is safe to send to a terminal: every
// byte below 32 except the backspace (8), the byte 127, every byte that is not
// part of a well-formed UTF-8 sequence and every unsafe code point (above; a
// whole sequence) becomes one "?". Everything else is copied unchanged. The
// backspace is kept on purpose: it moves the cursor back without erasing.
void AppendSafeText(std::string& out, std::string_view text);
std::string SafeText(std::string_view text);

// Removes from `text` every well-formed UTF-8 sequence of an unsafe code
// point (above), as a typed control never enters a line.
void DropUnsafeCodePoints(std::string& text);

// `text` fitted to exactly `columns` columns, one column per character (a
// whole UTF-8 sequence or a single byte): cut after `columns` characters or
// padded with blanks. `columns` below 1 gives "".
std::string FitToColumns(std::string_view text, int columns);

// `text` without its trailing blanks.
std::string_view TrimTrailingBlanks(std::string_view text);

}  // namespace tavik
