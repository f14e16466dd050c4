// The visitor cookie: its parsing and making, and over loopback, that the
// page gives a browser without one a key and the upgrade hands the key to
// the conversation.

#include "server/net/visitor_cookie.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace tavik::server::testing {
namespace {

constexpr std::string_view kKey = "0123456789abcdefghijkl";  // 22 characters: 132 bits

TEST(VisitorCookie, FindsTheKeyAmongTheCookies) {
  // 43 characters is also the length SystemVisitorKeys makes, so the parser must take its keys.
  const std::string key43(43, 'Q');
  const struct {
    std::vector<std::string> fields;
    std::string key;
  } cases[] = {
      {{"tavik_visitor=0123456789abcdefghijkl"}, std::string(kKey)},
      {{"a=1; tavik_visitor=0123456789abcdefghijkl; b=2"}, std::string(kKey)},
      {{"a=1;tavik_visitor=\"0123456789abcdefghijkl\""}, std::string(kKey)},  // quoted
      {{"theme=dark", "tavik_visitor=0123456789abcdefghijkl"}, std::string(kKey)},  // two fields
      {{"tavik_visitor=bad!; tavik_visitor=0123456789abcdefghijkl"}, std::string(kKey)},
      {{"tavik_visitor=" + key43}, key43},
      {{}, ""},
      {{"tavik_visitor="}, ""},
      {{"tavik_visitor=0123456789abcdefghijk"}, ""},  // 21 characters: too few bits
      {{"tavik_visitor=" + std::string(129, 'a')}, ""},  // longer than any key
      {{"tavik_visitor=0123456789abcdefghij+/"}, ""},    // base64, not base64url
      {{"tavik_visitor=0123456789abcdefghijkl=="}, ""},  // padded
      {{"xtavik_visitor=0123456789abcdefghijkl"}, ""},
      {{"tavik_visitorx=0123456789abcdefghijkl"}, ""},
      {{"tavik_visitor 0123456789abcdefghijkl"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The function gets one view per Cookie field. The views borrow from c.fields, which outlives
    // them.
    const std::vector<std::string_view> fields(c.fields.begin(), c.fields.end());
    // Brackets keep the field boundaries visible in a failure, as in
    // "[theme=dark][tavik_visitor=...]".
    for (std::string_view field : fields) shown += "[" + std::string(field) + "]";
    EXPECT_EQ(VisitorKeyFromCookies(fields), c.key) << shown;
  }
}

TEST(VisitorCookie, KeysAreBase64UrlOfRandomBytes) {
  // RFC 4648's vectors, and the two digits that differ from base64.
  const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  const uint8_t high[] = {0xfb, 0xff};
  // One byte is 8 bits, so two digits, and no "==" is added to fill up the group of four.
  EXPECT_EQ(Base64Url(std::span(foobar, 1)), "Zg");
  EXPECT_EQ(Base64Url(std::span(foobar, 2)), "Zm8");
  EXPECT_EQ(Base64Url(std::span(foobar, 3)), "Zm9v");
  EXPECT_EQ(Base64Url(std::span(foobar, 6)), "Zm9vYmFy");
  // The 16 bits split into 111110, 111111 and 1111 filled up with two zeros: 62, 63 and 60, hence
  // "-", "_" and "8".
  EXPECT_EQ(Base64Url(high), "-_8");

  SystemVisitorKeys keys;
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string key = keys.NewKey();
    // 32 bytes are 256 bits: 42 full digits and one more for the last 4 bits.
    EXPECT_EQ(key.size(), 43u);
    EXPECT_TRUE(IsVisitorKey(key)) << key;
    seen.insert(key);
  }
  // The set drops duplicates, so a repeated key would leave fewer than eight.
  EXPECT_EQ(seen.size(), 8u);

  // The whole string is compared, so the order of the attributes counts too. Max-Age is in
  // seconds: 365 days of 86400.
  EXPECT_EQ(VisitorSetCookie(kKey, false),
            "tavik_visitor=0123456789abcdefghijkl; Path=/; HttpOnly; SameSite=Strict; "
            "Max-Age=31536000");
  EXPECT_TRUE(VisitorSetCookie(kKey, true).ends_with("; Secure"));
}

// Keys "key-0000000000000000001", "key-...2", ... in the order asked for.
class CountingKeys : public VisitorKeys {
 public:
  std::string NewKey() override {
    const std::string n = std::to_string(++count_);
    // "key-" and 19 digits make 23 characters, all from the base64url alphabet, so the server
    // accepts such a key when it comes back in a cookie. A shorter one would be taken for no key.
    return "key-" + std::string(19 - n.size(), '0') + n;
  }
  // Atomic, so that a server thread can make keys while the test's thread reads the count.
  std::atomic<int> count_{0};
};

// An empty cookie leaves the Cookie field out altogether, as a browser without cookies does.
std::string Get(std::string_view target, std::string_view cookie = "") {
  std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!cookie.empty()) request += "Cookie: " + std::string(cookie) + "\r\n";
  return request + "\r\n";
}

TEST(VisitorCookie, ThePageGivesAKeyToABrowserWithoutOneAndTheUpgradeCarriesIt) {
  // Declared before the harness and so destroyed after it: the options hold only a pointer to it.
  CountingKeys keys;
  ServerOptions options = TestOptions();
  options.visitor_keys = &keys;
  ServerHarness harness(options);
  const std::string first = "key-0000000000000000001";
  const struct {
    std::string request;
    std::string set_cookie;
  } cases[] = {
      {Get("/"), "tavik_visitor=" + first +
                     "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000"},
      {Get("/", "tavik_visitor=" + first), ""},  // a valid key is kept
      {Get("/", "theme=dark; tavik_visitor=short"), "tavik_visitor=key-0000000000000000002; Path=/; "
                                                    "HttpOnly; SameSite=Strict; Max-Age=31536000"},
      {Get("/tavik.js"), ""},  // only the page gives keys
      {Get("/nothing"), ""},
  };
  // The order of the cases matters, as they share one counter: the third expects key 2, which
  // holds only if the second used none up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TestClient client(harness.port());
    ASSERT_TRUE(client.Write(c.request));
    auto response = client.ReadResponse();
    ASSERT_TRUE(response.has_value());
    // Beast gives an empty value for a field that is absent, so "" here means no Set-Cookie.
    EXPECT_EQ(std::string((*response)[boost::beast::http::field::set_cookie]), c.set_cookie);
  }
  // Five requests, two keys: none was made and then thrown away for the other three.
  EXPECT_EQ(keys.count_, 2);

  // Each upgrade hands its cookie's key, or none, to its conversation.
  for (const std::string& cookie : {"a=b; tavik_visitor=" + first, std::string("tavik_visitor=x"),
                                   std::string()}) {
    TestClient client(harness.port());
    TestClient::Fields fields;
    if (!cookie.empty()) fields.emplace_back("Cookie", cookie);
    EXPECT_EQ(client.Upgrade(harness.authority(), harness.origin(), "/tty", fields), 101);
    // The upgrade sets no cookie, even when the browser's key is bad or missing.
    EXPECT_TRUE(client.UpgradeAnswer()[boost::beast::http::field::set_cookie].empty());
  }
  // A conversation's record may come later than the client's 101, and the indexing below needs all
  // three.
  ASSERT_TRUE(harness.host().WaitFor([](const auto& records) { return records.size() == 3; }));
  const auto records = harness.host().Records();
  EXPECT_EQ(records[0].visitor_key, first);
  // "x" is too short for a key and counts as none.
  EXPECT_EQ(records[1].visitor_key, "");
  EXPECT_EQ(records[2].visitor_key, "");
}

}  // namespace
}  // namespace tavik::server::testing
