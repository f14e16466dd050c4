#pragma once

// Who a connection comes from, for the caps each visitor is held to: the
// client's address as the socket reports it or, on a connection from a
// reverse proxy the operator trusts, as that proxy forwarded it; and the key
// under which the connections of one visitor are counted together.

#include <array>
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::server {

// The connections of one visitor: an IPv4 address whole; an IPv6 address by
// its first 64 bits, the network one subscriber is given and whose hosts
// pick their addresses at will; an IPv4-mapped IPv6 address (a dual-stack
// listener's IPv4 client) as its IPv4 address.
struct AddressKey {
  std::array<unsigned char, 8> bytes{};  // IPv4: four bytes, then zeros
  bool ipv6 = false;
  bool operator==(const AddressKey&) const = default;
};

struct AddressKeyHash {
  size_t operator()(const AddressKey& key) const;
};

AddressKey KeyOf(const boost::asio::ip::address& address);

// `address`, an IPv4-mapped IPv6 one as its IPv4 address.
boost::asio::ip::address Unmapped(const boost::asio::ip::address& address);

// An IP literal as an operator or a proxy writes it: IPv4 in dotted decimal,
// IPv6 with or without brackets; nullopt for anything else (names included).
std::optional<boost::asio::ip::address> ParseIpLiteral(std::string_view text);

// The client address a proxy appended to X-Forwarded-For: the last entry of
// `last_field`, the value of the request's last such field (a proxy that
// adds a field of its own rather than extending the one it got puts it
// last). The entry is an IP literal, with spaces or tabs around it, an IPv6
// one also in brackets, either also followed by ":PORT". nullopt when the
// entry is anything else: empty, "unknown", an obfuscated name, garbage.
std::optional<boost::asio::ip::address> LastForwardedAddress(std::string_view last_field);

// The reverse proxies whose X-Forwarded-For is believed.
class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Each an IP literal (ParseIpLiteral); throws std::invalid_argument naming
  // the first that is not.
  explicit TrustedProxies(std::span<const std::string> addresses);

  bool Trusts(const boost::asio::ip::address& peer) const;

  // The address a connection from `peer` is counted under: from a trusted
  // proxy, the address its X-Forwarded-For gives last (`last_field`, nullopt
  // when the request has none), or the proxy's own when it gives none that
  // reads as an address; from anyone else, `peer`, whatever the header says.
  boost::asio::ip::address ClientOf(const boost::asio::ip::address& peer,
                                    std::optional<std::string_view> last_field) const;

 private:
  std::vector<boost::asio::ip::address> proxies_;
};

}  // namespace tavik::server
