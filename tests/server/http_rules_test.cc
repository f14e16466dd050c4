#include "server/net/http_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_paths.h"
#include "server/net/listen_address.h"

namespace tavik::server {
namespace {

TEST(RouteRequest, KnownPathsByMethodAndEverythingElseNotFound) {
  using K = Route::Kind;
  const std::string script = testing::ServedPath("/tavik.js");
  struct Case {
    std::string method;
    std::string target;
    K kind;
  };
  const Case cases[] = {
      {"GET", "/", K::kAsset},
      {"GET", script, K::kAsset},
      {"GET", "/?x=1", K::kAsset},  // the query is not part of the path
      {"GET", "/tty", K::kTty},
      {"GET", "/tty?a", K::kTty},
      {"POST", "/", K::kMethodNotAllowed},
      {"HEAD", script, K::kMethodNotAllowed},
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
    EXPECT_EQ(route.asset != nullptr, c.kind == K::kAsset) << c.method << " " << c.target;
  }
  EXPECT_EQ(RouteRequest("GET", script).asset->path, script);
}

TEST(UpgradeAllowed, OriginMustBeTheHostAndTheHostOneWeServe) {
  const std::vector<std::string> extra = {"chat.example.org"};
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  };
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
  EXPECT_FALSE(UpgradeAllowed("http://chat.example.org", "chat.example.org", {}));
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
  EXPECT_EQ(AuthorityText("::1", 80), "[::1]:80");
  EXPECT_EQ(AuthorityText("127.0.0.1", 0), "127.0.0.1:0");
}

}  // namespace
}  // namespace tavik::server
