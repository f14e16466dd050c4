/*
 * Checks the server's decisions on request text as plain function calls, with no connection
 * opened. Each test walks a table of inputs and expected results and prints the failing input, so
 * a new rule is mostly a new row. The tables cover routing, the origin rule for upgrades,
 * absolute-form targets, the WebSocket key and the listen address. Only the routing test depends
 * on the page itself, whose script name it looks up instead of spelling out.
 */
#include "server/net/http_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_paths.h"
#include "server/net/listen_address.h"

namespace tavik::server {
namespace {

// The path is judged before the method: DELETE on an unknown path is kNotFound, while PUT on the
// known "/tty" is kMethodNotAllowed.
TEST(RouteRequest, KnownPathsByMethodAndEverythingElseNotFound) {
  using K = Route::Kind;
  // The served name holds 12 hex digits that change with the page, so it is read from the page. If
  // the page names no such script, ServedPath returns a message instead of a path, and the kAsset
  // rows below fail with it in their output.
  const std::string script = testing::ServedPath("/tavik.js");
  struct Case {
    std::string method;
    std::string target;
    K kind;
  };
  // The rows built from `script` are near misses of a path that does exist. For example, substr(2)
  // drops "/t" and "/%74" puts the same letter back percent-encoded, which a decoding router would
  // wrongly accept.
  const Case cases[] = {
      {"GET", "/", K::kAsset},
      {"GET", script, K::kAsset},
      {"GET", "/?x=1", K::kAsset},  // the query is not part of the path
      {"GET", "/tty", K::kTty},
      {"GET", "/tty?a", K::kTty},
      {"POST", "/", K::kMethodNotAllowed},
      {"HEAD", script, K::kAsset},  // answered as GET, without the body
      {"HEAD", "/tty", K::kTty},
      {"PUT", "/tty", K::kMethodNotAllowed},
      {"get", "/", K::kMethodNotAllowed},  // methods are case-sensitive
      {"GET", "/index.html", K::kNotFound},
      {"GET", "/tavik.js", K::kNotFound},  // only under the name with its hash
      {"GET", script + "/", K::kNotFound},
      {"GET", "/" + script, K::kNotFound},
      {"GET", "/.." + script, K::kNotFound},
      {"GET", "/%74" + script.substr(2), K::kNotFound},  // no decoding: byte for byte
      {"GET", "/tty/", K::kNotFound},
      {"GET", "http://127.0.0.1/", K::kNotFound},
      {"GET", "", K::kNotFound},
      {"OPTIONS", "*", K::kNotFound},
      {"DELETE", "/etc/passwd", K::kNotFound},
  };
  for (const Case& c : cases) {
    const Route route = RouteRequest(c.method, c.target);
    EXPECT_EQ(route.kind, c.kind) << c.method << " " << c.target;
    // The asset pointer is set for kAsset and null for the other kinds, so code that uses a route
    // must look at its kind before following the pointer.
    EXPECT_EQ(route.asset != nullptr, c.kind == K::kAsset) << c.method << " " << c.target;
  }
  EXPECT_EQ(RouteRequest("GET", script).asset->path, script);
}

// Two conditions must both hold: the origin's host and port equal the Host field, and that host is
// an IP literal, localhost or a listed name. Equality alone is not enough, as the rebinding rows
// show.
TEST(UpgradeAllowed, OriginMustBeTheHostAndTheHostOneWeServe) {
  // Listed without a port, the name still matches with one: "chat.example.org:9000" is allowed
  // below, in other letter case too.
  const std::vector<std::string> extra = {"chat.example.org"};
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  };
  // A port is compared as written, so an origin without one does not match a host with ":8080".
  // The scheme may be http or https in either case, but not ws.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"HTTP://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"https://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://localhost:8080", "localhost:8080", true},
      {"http://LocalHost:8080", "localhost:8080", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://10.1.2.3", "10.1.2.3", true},
      {"http://chat.example.org", "chat.example.org", true},
      {"http://CHAT.example.org:9000", "chat.example.org:9000", true},
      // Cross-site: another origin than the host.
      {"http://evil.example:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://127.0.0.1", "127.0.0.1:8080", false},
      {"http://localhost:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
      {"ws://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"", "127.0.0.1:8080", false},
      {"http://", "", false},
      // A name that could be pointed at this machine (rebinding): refused
      // even when the origin matches it.
      {"http://evil.example:8080", "evil.example:8080", false},
      {"http://127.0.0.1.evil.example:8080", "127.0.0.1.evil.example:8080", false},
      {"http://localhost.evil.example", "localhost.evil.example", false},
      {"http://example.org", "example.org", false},
      // Malformed hosts.
      {"http://127.0.0.1:", "127.0.0.1:", false},
      {"http://127.0.0.1:0", "127.0.0.1:0", false},
      {"http://127.0.0.1:65536", "127.0.0.1:65536", false},
      {"http://127.0.0.1:80a", "127.0.0.1:80a", false},
      {"http://127.1:8080", "127.1:8080", false},
      {"http://::1", "::1", false},
      {"http://[::1", "[::1", false},
      {"http://[::1]x", "[::1]x", false},
      {"http://[fe80::1%25eth0]:80", "[fe80::1%25eth0]:80", false},
      {"http://[chat.example.org]", "[chat.example.org]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpgradeAllowed(c.origin, c.host, extra), c.allowed) << c.origin << " / " << c.host;
  }
  // The pair that passed above is refused once the list is empty, which shows that the list alone
  // let the name in.
  EXPECT_FALSE(UpgradeAllowed("http://chat.example.org", "chat.example.org", {}));
}

TEST(ResolveTarget, AbsoluteFormNamesItsOwnAuthorityWhichMustBeOurs) {
  const std::vector<std::string> extra = {"chat.example.org"};
  struct Case {
    const char* target;
    std::optional<RequestTarget> resolved;  // with the Host field "127.0.0.1:8080"
  };
  const Case cases[] = {
      {"/tavik.js?x", RequestTarget{"/tavik.js?x", "127.0.0.1:8080"}},
      {"*", RequestTarget{"*", "127.0.0.1:8080"}},  // not absolute: routed (404) as it is
      {"http://127.0.0.1:8080/tty", RequestTarget{"/tty", "127.0.0.1:8080"}},
      {"HTTP://localhost:9/", RequestTarget{"/", "localhost:9"}},
      {"https://[::1]:8080/a?b", RequestTarget{"/a?b", "[::1]:8080"}},
      {"http://chat.example.org", RequestTarget{"/", "chat.example.org"}},
      {"http://127.0.0.1:8080?q", RequestTarget{"/?q", "127.0.0.1:8080"}},
      {"http://evil.example/", std::nullopt},
      {"http://user@127.0.0.1/", std::nullopt},
      {"http:///", std::nullopt},
      {"http://127.0.0.1:0/", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto resolved = ResolveTarget(c.target, "127.0.0.1:8080", extra);
    // Stops the test on a mismatch, since the lines below dereference both optionals. Rows where
    // both are empty are done here.
    ASSERT_EQ(resolved.has_value(), c.resolved.has_value()) << c.target;
    if (!resolved) continue;
    EXPECT_EQ(resolved->target, c.resolved->target) << c.target;
    EXPECT_EQ(resolved->authority, c.resolved->authority) << c.target;
  }
}

// Sixteen bytes are 128 bits, but the 22 letters before "==" carry 132, so the last letter has 4
// spare bits that must be zero. "Q" is 16 (010000) and passes; "R" is 17 (010001) and does not.
TEST(IsWebSocketKey, SixteenBytesInBase64Only) {
  struct Case {
    const char* key;
    bool valid;
  };
  const Case cases[] = {
      {"dGhlIHNhbXBsZSBub25jZQ==", true},
      {"AAAAAAAAAAAAAAAAAAAAAA==", true},
      {"+/+/+/+/+/+/+/+/+/+/+w==", true},
      {"dGhlIHNhbXBsZSBub25jZR==", false},  // bits beyond the 16th byte
      {"dGhlIHNhbXBsZSBub25jZQ", false},    // no padding
      {"dGhlIHNhbXBsZSBub25jZQ=", false},
      {"dGhlIHNhbXBsZSBub25jZQ===", false},
      {"dGhlIHNhbXBsZSBub25j", false},      // 15 bytes
      {"dGhlIHNhbXBsZSBub25jZQ-_", false},
      {"dGhlIHNhbXBsZSBub25j-_==", false},  // base64url letters
      {"dGhlIHNhbXBs ZSBub25jZQ=", false},
      {"", false},
      {"abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebSocketKey(c.key), c.valid) << c.key;
}

TEST(ParseListenAddress, LiteralsAndPortsOnly) {
  struct Case {
    const char* text;
    std::optional<ListenAddress> address;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", ListenAddress{"127.0.0.1", 8080}},
      {"0.0.0.0:0", ListenAddress{"0.0.0.0", 0}},
      {":0", ListenAddress{"127.0.0.1", 0}},
      {"[::1]:65535", ListenAddress{"::1", 65535}},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"localhost:8080", std::nullopt},
      {"::1:8080", std::nullopt},
      {"[::1:8080", std::nullopt},
      {"127.0.0.1:80x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseListenAddress(c.text), c.address) << c.text;
  // Writing an address puts the brackets back, as otherwise the port could not be told from the
  // last group of "::1".
  EXPECT_EQ(AuthorityText("::1", 80), "[::1]:80");
  EXPECT_EQ(AuthorityText("127.0.0.1", 0), "127.0.0.1:0");
}

}  // namespace
}  // namespace tavik::server
