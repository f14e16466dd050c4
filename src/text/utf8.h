#pragma once

#include <cstddef>
#include <string_view>

namespace tavik {

// Length of the well-formed UTF-8 sequence that starts at text[pos]: 1 for an
// ASCII byte, 2 to 4 for a multi-byte sequence, 0 when the bytes there are not
// a well-formed sequence (stray continuation byte, overlong form, surrogate,
// code point above U+10FFFF, or a sequence cut short by the end of the text).
size_t Utf8SequenceAt(std::string_view text, size_t pos);

// The code point of the well-formed UTF-8 sequence of `length` bytes (as
// Utf8SequenceAt gives it, 1 to 4) that starts at text[pos].
char32_t Utf8CodePointAt(std::string_view text, size_t pos, size_t length);

// Length of the "character" at text[pos]: a well-formed UTF-8 sequence, or a
// single byte when the bytes there are not one. Never 0 while pos < size.
size_t CharLengthAt(std::string_view text, size_t pos);

// Number of bytes of `text` to keep when it must fit in `max_bytes`: at most
// max_bytes, and never ending inside a multi-byte sequence that the limit cuts.
size_t Utf8SafePrefix(std::string_view text, size_t max_bytes);

}  // namespace tavik
