#pragma once

#include <string>
#include <string_view>

namespace tavik {

// Appends `text` to `out` in a form that is safe to send to a terminal: every
// byte below 32 except the backspace (8), the byte 127, every byte that is not
// part of a well-formed UTF-8 sequence and every C1 control (U+0080..U+009F,
// a whole sequence) becomes one "?". Everything else is copied unchanged. The
// backspace is kept on purpose: it moves the cursor back without erasing.
void AppendSafeText(std::string& out, std::string_view text);
std::string SafeText(std::string_view text);

// `text` fitted to exactly `columns` columns, one column per character (a
// whole UTF-8 sequence or a single byte): cut after `columns` characters or
// padded with blanks. `columns` below 1 gives "".
std::string FitToColumns(std::string_view text, int columns);

// `text` without its trailing blanks.
std::string_view TrimTrailingBlanks(std::string_view text);

}  // namespace tavik
