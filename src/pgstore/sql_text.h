#pragma once

#include <string>
#include <string_view>

namespace tavik {

// Bytes as an SQL expression of type bytea, whatever the bytes and the
// server's string settings: decode('<hex>', 'hex').
std::string SqlBytes(std::string_view bytes);
// Plain ASCII text as an SQL string literal.
std::string SqlString(std::string_view text);
// The bytes that lower- or upper-case hex digits spell (encode(x, 'hex')).
std::string FromHex(std::string_view hex);
std::string ToHex(std::string_view bytes);

}  // namespace tavik
