#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavik {

// SHA-256 (FIPS 180-4) of a byte string. The name claims keep the digest of
// a visitor's key, never the key, so that reading the claims file gives
// nobody a key to present.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tavik
