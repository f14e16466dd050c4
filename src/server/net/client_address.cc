/*
 * Works out which address a connection counts under and reduces addresses to the keys visitors are
 * counted by. ClientOf consults the forwarded field for a trusted peer only, through
 * LastForwardedAddress, which leaves the literal itself to ParseIpLiteral. Unmapped is applied to
 * the proxy list, to the peer compared with it and to the address KeyOf reduces, so both spellings
 * of an IPv4 address match.
 */
#include "server/net/client_address.h"

#include <algorithm>
#include <boost/system/error_code.hpp>
#include <cstring>
#include <stdexcept>

#include "server/net/listen_address.h"

namespace tavik::server {

namespace ip = boost::asio::ip;

size_t AddressKeyHash::operator()(const AddressKey& key) const {
  uint64_t packed = 0;
  std::memcpy(&packed, key.bytes.data(), sizeof packed);
  return std::hash<uint64_t>()(packed) ^ static_cast<size_t>(key.ipv6);
}

ip::address Unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

AddressKey KeyOf(const ip::address& address) {
  const ip::address plain = Unmapped(address);
  AddressKey key;
  if (plain.is_v4()) {
    const ip::address_v4::bytes_type bytes = plain.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
  } else {
    const ip::address_v6::bytes_type bytes = plain.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.begin() + key.bytes.size(), key.bytes.begin());
    key.ipv6 = true;
  }
  return key;
}

std::optional<ip::address> ParseIpLiteral(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    if (!IsIpv6Literal(text)) return std::nullopt;
  } else if (!IsIpv4Literal(text) && !IsIpv6Literal(text)) {
    return std::nullopt;
  }
  boost::system::error_code error;
  const ip::address address = ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<ip::address> LastForwardedAddress(std::string_view last_field) {
  const size_t comma = last_field.rfind(',');
  std::string_view entry =
      Trimmed(comma == std::string_view::npos ? last_field : last_field.substr(comma + 1));
  if (entry.empty()) return std::nullopt;
  if (entry.front() == '[') {
    // "[v6]" or "[v6]:port"
    const size_t close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && IsPort(rest.substr(1)))) return std::nullopt;
    return ParseIpLiteral(entry.substr(0, close + 1));
  }
  // "v4:port"; a bare IPv6 literal has several colons and no port.
  const size_t colon = entry.find(':');
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    if (!IsPort(entry.substr(colon + 1))) return std::nullopt;
    entry = entry.substr(0, colon);
    if (!IsIpv4Literal(entry)) return std::nullopt;
  }
  return ParseIpLiteral(entry);
}

TrustedProxies::TrustedProxies(std::span<const std::string> addresses) {
  for (const std::string& text : addresses) {
    const std::optional<ip::address> address = ParseIpLiteral(text);
    if (!address) throw std::invalid_argument("not an IP address: '" + text + "'");
    proxies_.push_back(Unmapped(*address));
  }
}

bool TrustedProxies::Trusts(const ip::address& peer) const {
  return std::find(proxies_.begin(), proxies_.end(), Unmapped(peer)) != proxies_.end();
}

ip::address TrustedProxies::ClientOf(const ip::address& peer,
                                     std::optional<std::string_view> last_field) const {
  if (!last_field || !Trusts(peer)) return peer;
  // An unreadable entry falls back to the proxy's own address, so such connections share that one
  // address's count.
  return LastForwardedAddress(*last_field).value_or(peer);
}

}  // namespace tavik::server
