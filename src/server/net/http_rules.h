#pragma once

// The decisions the server takes on an HTTP request, as pure functions of
// the request's fields (tested by table and fuzzed): which resource a request
// is for, and whether a WebSocket upgrade comes from the server's own page.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/web_assets.h"

namespace tavik::server {

// The URL path of the conversation's WebSocket.
inline constexpr std::string_view kTtyPath = "/tty";

struct Route {
  enum class Kind {
    kAsset,             // GET or HEAD of a page file: 200 with `asset`
    kTty,               // GET (or HEAD) /tty: the conversation (an upgrade) or 426
    kMethodNotAllowed,  // a known path with another method: 405, Allow: GET, HEAD
    kNotFound,          // 404
  };
  Kind kind = Kind::kNotFound;
  const WebAsset* asset = nullptr;
};

// The route of a request line's method and target. The path is the target up
// to a '?' (the query is ignored) and is looked up byte for byte among the
// embedded assets and /tty; it never names a file. A HEAD is answered as its
// GET would be, without the body.
Route RouteRequest(std::string_view method, std::string_view target);

// What a request's target asks for and of whom. An absolute-form target
// ("http://host:port/path?query", "https://" too, the scheme in any case)
// names its authority itself, which then stands for the Host field (as HTTP/1.1
// has a server do), and is resolved to its origin form ("/path?query", "/"
// for an empty path); any other target is taken as it is, for the Host
// field's authority.
struct RequestTarget {
  std::string target;      // for RouteRequest
  std::string authority;   // for the origin rule, in place of the Host field
};
// nullopt (answered 400) when an absolute-form target's authority is not an
// accepted host (IsAcceptedHost; so no user name, no empty host, no other
// site's name).
std::optional<RequestTarget> ResolveTarget(std::string_view target, std::string_view host_field,
                                           std::span<const std::string> extra_names);

// Whether a Sec-WebSocket-Key field is what the protocol asks of a client:
// 16 bytes in base64, that is 22 characters of the base64 alphabet (the last
// of them with no bits beyond the 16th byte) and "==".
bool IsWebSocketKey(std::string_view key);

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

// The fields every response carries: the content security policy (scripts,
// styles, fonts, images and connections only from the server itself; inline
// styles allowed since the terminal emulator sets them; no framing, no
// plugins, no form posts), nosniff and no referrer. An answer says how it
// may be cached by a Cache-Control of its own (no-store unless it is a page
// file).
std::span<const HeaderField> SecurityHeaders();

// Whether a Host header names this server in a form no other site can make a
// browser send to it: "host" or "host:port" where host is an IPv4 literal, a
// bracketed IPv6 literal, "localhost", or one of `extra_names` (names the
// operator serves under; compared without regard to case). A DNS name an
// attacker controls could be pointed at this machine (DNS rebinding), and its
// page would then be same-origin with a server that accepted any Host. The
// port is not pinned: a forwarded port changes it, and it cannot make a
// rebinding.
bool IsAcceptedHost(std::string_view host, std::span<const std::string> extra_names);

// Whether an Origin header is this server's own origin: "http://" or
// "https://" followed by exactly the Host header's host and port (letters
// compared without regard to case), nothing after it. A page of any other
// site, "null" or a missing Origin fail.
bool OriginMatchesHost(std::string_view origin, std::string_view host);

// The whole rule for a WebSocket upgrade: an accepted Host and an Origin
// that matches it.
bool UpgradeAllowed(std::string_view origin, std::string_view host,
                    std::span<const std::string> extra_names);

}  // namespace tavik::server
