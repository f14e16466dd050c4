#pragma once

// The address the server listens on, as an operator writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::server {

struct ListenAddress {
  std::string host = "127.0.0.1";  // an IPv4 or IPv6 literal, IPv6 without brackets
  uint16_t port = 8080;            // 0: the system picks a free port
  bool operator==(const ListenAddress&) const = default;
};

// "ADDR:PORT" with ADDR an IPv4 literal or a bracketed IPv6 literal
// ("127.0.0.1:8080", "[::1]:0", "0.0.0.0:80"), or ":PORT" for the loopback
// address 127.0.0.1. Host names are refused: what a name resolves to is not
// for the listener to guess. nullopt for anything else.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// Whether `text` is an IPv4 literal in dotted decimal ("127.0.0.1"), or an
// IPv6 literal without brackets ("::1").
bool IsIpv4Literal(std::string_view text);
bool IsIpv6Literal(std::string_view text);

// The authority of an address and port as a URL writes it: "127.0.0.1:8080",
// "[::1]:8080".
std::string AuthorityText(std::string_view host, uint16_t port);

}  // namespace tavik::server
