/*
 * Decides from a request's text alone which resource it is for and whether a WebSocket upgrade may
 * go ahead. ResolveTarget brings the target to the form RouteRequest looks up and settles the
 * authority, which UpgradeAllowed then compares with the Origin. IsAcceptedHost is the shared test
 * of a host: ResolveTarget applies it to an authority written in the target, while a plain Host
 * field passes through unchecked until an upgrade asks. Nothing here keeps state between calls.
 */
#include "server/net/http_rules.h"

#include <array>
#include <cstddef>

#include "server/net/listen_address.h"

namespace tavik::server {
namespace {

// SecurityHeaders returns a span over this array, which lives as long as the program, so callers
// may keep the views.
constexpr std::array kSecurityHeaders{
    HeaderField{"Content-Security-Policy",
                "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                "img-src 'self'; font-src 'self'; connect-src 'self'; object-src 'none'; "
                "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    HeaderField{"X-Content-Type-Options", "nosniff"},
    HeaderField{"Referrer-Policy", "no-referrer"},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Equal sizes are also what keeps b[i] within bounds below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsPort(std::string_view digits) {
  // At most five digits keep the value at 99999 or less, so it cannot overflow before the range
  // check. Leading zeros pass: "00080" is 80.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

Route RouteRequest(std::string_view method, std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  Route route;
  if (path == kTtyPath) {
    route.kind = Route::Kind::kTty;
  } else if (const WebAsset* asset = FindWebAsset(path)) {
    route.kind = Route::Kind::kAsset;
    route.asset = asset;
  } else {
    return route;  // not found, whatever the method
  }
  // Methods are compared with case, so "get" on a known path is refused too.
  if (method != "GET" && method != "HEAD") {
    route.kind = Route::Kind::kMethodNotAllowed;
    // Keeps the rule that asset is set only for kAsset.
    route.asset = nullptr;
  }
  return route;
}

std::optional<RequestTarget> ResolveTarget(std::string_view target, std::string_view host_field,
                                           std::span<const std::string> extra_names) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (target.size() < scheme.size() || !EqualIgnoringCase(target.substr(0, scheme.size()), scheme)) {
      continue;
    }
    const std::string_view rest = target.substr(scheme.size());
    // The authority ends at the first of these, since a query may follow it without a path.
    const size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    if (!IsAcceptedHost(authority, extra_names)) return std::nullopt;
    std::string resolved(end == std::string_view::npos ? std::string_view() : rest.substr(end));
    if (resolved.empty() || resolved.front() != '/') resolved.insert(0, "/");
    return RequestTarget{std::move(resolved), std::string(authority)};
  }
  return RequestTarget{std::string(target), std::string(host_field)};
}

bool IsWebSocketKey(std::string_view key) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 16 bytes are 128 bits and 22 characters carry 132, so four bits are left over. The 22nd
  // character can therefore only be A, Q, g or w.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (size_t i = 0; i < 22; ++i) {
    // The position in the alphabet is the character's 6-bit value.
    const size_t value = kAlphabet.find(key[i]);
    if (value == std::string_view::npos) return false;
    // The last character carries the 16th byte's low 2 bits and 4 zero bits.
    if (i == 21 && (value & 0x0f) != 0) return false;
  }
  return true;
}

std::span<const HeaderField> SecurityHeaders() { return kSecurityHeaders; }

bool IsAcceptedHost(std::string_view host, std::span<const std::string> extra_names) {
  std::string_view name = host;
  // Brackets are handled first because the address has colons of its own. In "[::1]:8080" close is
  // 4, the rest is ":8080" and the literal is "::1".
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return false;
    return IsIpv6Literal(host.substr(1, close - 1));
  }
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    // A colon must bring a valid port, so "localhost:" is refused.
    if (!IsPort(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  if (IsIpv4Literal(name) || EqualIgnoringCase(name, "localhost")) return true;
  for (const std::string& extra : extra_names) {
    // An empty extra name is skipped, as it would otherwise accept an empty host.
    if (!extra.empty() && EqualIgnoringCase(name, extra)) return true;
  }
  return false;
}

bool OriginMatchesHost(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (origin.size() > scheme.size() && EqualIgnoringCase(origin.substr(0, scheme.size()), scheme)) {
      return EqualIgnoringCase(origin.substr(scheme.size()), host);
    }
  }
  return false;
}

bool UpgradeAllowed(std::string_view origin, std::string_view host,
                    std::span<const std::string> extra_names) {
  // Both tests are needed: an Origin and a Host that share a foreign name match each other, and
  // only the first test refuses them.
  return IsAcceptedHost(host, extra_names) && OriginMatchesHost(origin, host);
}

}  // namespace tavik::server
