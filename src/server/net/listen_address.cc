/*
 * Turns listen address text into a host and port, and formats such a pair back for a URL. Parsing
 * splits off and checks the port first, then lets inet_pton judge the host, so no name is ever
 * looked up. Brackets around an IPv6 host are stripped on parsing and put back on formatting.
 */
#include "server/net/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>

namespace tavik::server {
namespace {

// inet_pton reads a NUL-terminated text: copy the candidate, bounded.
bool IsLiteral(int family, std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  std::array<char, INET6_ADDRSTRLEN> name{};
  text.copy(name.data(), text.size());
  std::array<unsigned char, sizeof(in6_addr)> address{};
  return inet_pton(family, name.data(), address.data()) == 1;
}

}  // namespace

bool IsIpv4Literal(std::string_view text) { return IsLiteral(AF_INET, text); }
bool IsIpv6Literal(std::string_view text) { return IsLiteral(AF_INET6, text); }

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon, since an IPv6 host has its own: "[::1]:8080" splits into "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  // Five digits give at most 99999, so the sum below cannot overflow before the range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  ListenAddress address;
  address.port = static_cast<uint16_t>(port);
  // ":8080" keeps the default host, 127.0.0.1.
  if (host.empty()) return address;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!IsIpv6Literal(host)) return std::nullopt;
  } else if (!IsIpv4Literal(host)) {
    return std::nullopt;
  }
  address.host = std::string(host);
  return address;
}

std::string AuthorityText(std::string_view host, uint16_t port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string text = v6 ? "[" + std::string(host) + "]" : std::string(host);
  return text + ":" + std::to_string(port);
}

}  // namespace tavik::server
