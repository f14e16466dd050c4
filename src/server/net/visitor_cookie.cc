/*
 * Makes the random keys that tell visitors apart, writes them into a Set-Cookie value and finds
 * them again in a request's Cookie fields. SystemVisitorKeys draws bytes from the kernel and
 * Base64Url turns them into text. On the way back VisitorKeyFromCookies accepts only what
 * IsVisitorKey passes. The functions share constants but no mutable state.
 */
#include "server/net/visitor_cookie.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tavik::server {

namespace {

constexpr std::string_view kBase64UrlDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// 22 digits of 6 bits hold 132 bits; 21 would hold only 126.
constexpr size_t kShortestKey = 22;  // 128 bits
constexpr size_t kLongestKey = 128;

bool IsBase64UrlDigit(char c) {
  return kBase64UrlDigits.find(c) != std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Fills `bytes` from getrandom(2), or from /dev/urandom where the kernel has
// no getrandom. False when neither gives them.
bool FillRandom(std::span<uint8_t> bytes) {
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == bytes.size()) return true;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The fallback fills the whole span again, overwriting whatever part getrandom gave.
  got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return got == bytes.size();
}

}  // namespace

std::string SystemVisitorKeys::NewKey() {
  std::array<uint8_t, kVisitorKeyBytes> bytes{};
  if (!FillRandom(bytes)) return "";
  return Base64Url(bytes);
}

// `held` counts the low bits of `bits` not yet written; higher ones are already out and are masked
// off by 63. The single byte 0xFF gives digit 63 (`_`), then its last two bits, shifted left by
// four, give digit 48 (`w`): "_w".
std::string Base64Url(std::span<const uint8_t> bytes) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (const uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kBase64UrlDigits[(bits >> held) & 63];
    }
  }
  // Two or four bits can be left over; zeros fill the digit on the right.
  if (held > 0) out += kBase64UrlDigits[(bits << (6 - held)) & 63];
  return out;
}

bool IsVisitorKey(std::string_view value) {
  if (value.size() < kShortestKey || value.size() > kLongestKey) return false;
  for (const char c : value) {
    if (!IsBase64UrlDigit(c)) return false;
  }
  return true;
}

std::string VisitorKeyFromCookies(std::span<const std::string_view> cookie_fields) {
  for (std::string_view field : cookie_fields) {
    while (!field.empty()) {
      const size_t end = field.find(';');
      const std::string_view pair = Trim(field.substr(0, end));
      // Moves past this pair before it is judged, so that `continue` goes on to the next one;
      // without a further semicolon the field becomes empty and the loop ends.
      field = end == std::string_view::npos ? std::string_view() : field.substr(end + 1);
      const size_t equals = pair.find('=');
      if (equals == std::string_view::npos || Trim(pair.substr(0, equals)) != kVisitorCookieName) {
        continue;
      }
      std::string_view value = Trim(pair.substr(equals + 1));
      // A cookie value may stand in double quotes.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (IsVisitorKey(value)) return std::string(value);
    }
  }
  return "";
}

// `key` is inserted unescaped, so it must hold no semicolon or other cookie syntax; base64url
// digits meet that.
std::string VisitorSetCookie(std::string_view key, bool secure) {
  std::string cookie(kVisitorCookieName);
  cookie += '=';
  cookie += key;
  cookie += "; Path=/; HttpOnly; SameSite=Strict; Max-Age=";
  cookie += std::to_string(kVisitorCookieSeconds);
  if (secure) cookie += "; Secure";
  return cookie;
}

}  // namespace tavik::server
