// Who a connection counts as: the key that groups a visitor's addresses, the
// last X-Forwarded-For entry, and when a proxy's word is taken for it.

#include "server/net/client_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavik::server {
namespace {

namespace ip = boost::asio::ip;

AddressKey Key(const char* text) { return KeyOf(ip::make_address(text)); }

TEST(ClientAddress, KeyGroupsAnIpv6SlashSixtyFourAndUnmapsIpv4) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"127.0.0.2", "127.0.0.2", true},
      {"127.0.0.2", "127.0.0.3", false},  // IPv4: each address its own
      {"10.1.2.3", "10.1.2.4", false},
      {"::ffff:127.0.0.2", "127.0.0.2", true},  // a dual-stack listener's IPv4 client
      {"::ffff:127.0.0.2", "::ffff:127.0.0.3", false},
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},  // one /64
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false},                  // the next /64
      {"2001:db8:1:2::1", "2001:db9:1:2::1", false},
      {"::1", "::2", true},
      // An IPv4 address and an IPv6 one whose first bytes spell it apart.
      {"1.2.3.4", "102:304::", false},
      {"0.0.0.0", "::", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(Key(c.a) == Key(c.b), c.same);
    if (c.same) {
      EXPECT_EQ(AddressKeyHash()(Key(c.a)), AddressKeyHash()(Key(c.b)));
    }
  }
}

TEST(ClientAddress, LastForwardedEntryInEveryFormAProxyWrites) {
  struct Case {
    const char* field;
    std::optional<std::string> address;  // nullopt: no address
  };
  const Case cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"198.51.100.1, 203.0.113.7", "203.0.113.7"},  // the proxy's entry is the last
      {"198.51.100.1,203.0.113.7", "203.0.113.7"},
      {"  203.0.113.7\t", "203.0.113.7"},
      {"203.0.113.7:41234", "203.0.113.7"},
      {"2001:db8::7", "2001:db8::7"},
      {"[2001:db8::7]", "2001:db8::7"},
      {"[2001:db8::7]:41234", "2001:db8::7"},
      {"::ffff:203.0.113.7", "::ffff:203.0.113.7"},
      {"203.0.113.7, unknown", std::nullopt},  // what the client wrote is not taken instead
      {"203.0.113.7,", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"_hidden", std::nullopt},
      {"example.com", std::nullopt},
      {"203.0.113", std::nullopt},
      {"203.0.113.7:", std::nullopt},
      {"203.0.113.7:port", std::nullopt},
      {"[2001:db8::7", std::nullopt},
      {"[2001:db8::7]x", std::nullopt},
      {"[203.0.113.7]", std::nullopt},
      {"2001:db8::7:99999x", std::nullopt},
      {"203.0.113.7 203.0.113.8", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.field + "'");
    const std::optional<ip::address> got = LastForwardedAddress(c.field);
    ASSERT_EQ(got.has_value(), c.address.has_value());
    if (got) {
      EXPECT_EQ(got->to_string(), *c.address);
    }
  }
}

TEST(ClientAddress, OnlyATrustedProxyNamesTheClient) {
  const std::vector<std::string> listed = {"127.0.0.2", "[::1]", "fd00::5"};
  const TrustedProxies proxies(listed);
  struct Case {
    const char* peer;
    std::optional<std::string> field;
    const char* client;
  };
  const Case cases[] = {
      {"127.0.0.2", "203.0.113.7", "203.0.113.7"},
      {"::ffff:127.0.0.2", "203.0.113.7", "203.0.113.7"},  // the same proxy, mapped
      {"::1", "198.51.100.1, [2001:db8::7]:443", "2001:db8::7"},
      {"fd00::5", "203.0.113.7", "203.0.113.7"},
      {"fd00::6", "203.0.113.7", "fd00::6"},  // the same /64 is not the proxy
      {"127.0.0.3", "203.0.113.7", "127.0.0.3"},  // not trusted: the header is the client's own
      {"127.0.0.2", std::nullopt, "127.0.0.2"},  // the proxy's own request
      {"127.0.0.2", "unknown", "127.0.0.2"},     // nothing that reads as an address
      {"127.0.0.2", "203.0.113.7, garbage", "127.0.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " " + c.field.value_or("(none)"));
    const ip::address peer = ip::make_address(c.peer);
    const std::optional<std::string_view> field =
        c.field ? std::optional<std::string_view>(*c.field) : std::nullopt;
    EXPECT_EQ(proxies.ClientOf(peer, field), ip::make_address(c.client));
  }
  EXPECT_FALSE(TrustedProxies().Trusts(ip::make_address("127.0.0.2")));
  for (const char* bad : {"localhost", "127.0.0.1:80", "10.0.0.0/8", ""}) {
    const std::vector<std::string> one = {bad};
    EXPECT_THROW(TrustedProxies{one}, std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace tavik::server
