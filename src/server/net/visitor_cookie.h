#pragma once

// The visitor cookie: the page's response gives a browser that has none a
// random key, which its conversation's upgrade then carries, so that the
// conversation side can tell one visitor from another (a name belongs to the
// visitor who gave it first). The key is an unguessable secret of that
// browser; the server keeps no copy of it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik::server {

inline constexpr std::string_view kVisitorCookieName = "tavik_visitor";
// A new key's random bytes: 256 bits, 43 base64url characters.
inline constexpr size_t kVisitorKeyBytes = 32;
// The cookie lives a year (Max-Age), renewed by nothing: a browser that
// keeps it is the same visitor for that long.
inline constexpr int kVisitorCookieSeconds = 365 * 24 * 60 * 60;

// Where new visitor keys come from. NewKey may be called from several
// network threads at once; it gives kVisitorKeyBytes random bytes as
// base64url, or the empty text when none can be had (the page then goes
// without a cookie).
class VisitorKeys {
 public:
  virtual ~VisitorKeys() = default;
  virtual std::string NewKey() = 0;
};

// Keys from the kernel's cryptographically secure generator (getrandom(2),
// else /dev/urandom), never from the conversations' seeded streams, so that
// --seed makes no key predictable.
class SystemVisitorKeys : public VisitorKeys {
 public:
  std::string NewKey() override;
};

// Bytes as base64url (RFC 4648 section 5) without padding.
std::string Base64Url(std::span<const uint8_t> bytes);

// Whether a cookie value is a visitor key: base64url of at least 128 bits
// (22 characters) and at most 128 characters.
bool IsVisitorKey(std::string_view value);

// The visitor key among the cookies of a request's Cookie fields ("a=1;
// tavik_visitor=KEY"): the first tavik_visitor cookie whose value is a key,
// or the empty text.
std::string VisitorKeyFromCookies(std::span<const std::string_view> cookie_fields);

// The Set-Cookie value that gives a browser `key`: host-only, for every
// path, out of the page's scripts' reach, never sent with another site's
// requests, for a year. `secure` adds Secure, for a server reached over TLS.
std::string VisitorSetCookie(std::string_view key, bool secure);

}  // namespace tavik::server
