// The HTTP side over real loopback connections: routes, the security fields
// on every answer, keep-alive, the limits on a request head and on open
// connections, and the checks on a WebSocket upgrade.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "server/net/visitor_cookie.h"
#include "server/web_assets.h"
#include "server_harness.h"
#include "test_client.h"

namespace tavik::server::testing {
namespace {

std::string Get(std::string_view target, std::string_view extra = "") {
  return std::string("GET ") + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extra) + "\r\n";
}

// Scripts only from the server itself, no sniffing, caching or referrer.
bool HasSecurityFields(const boost::beast::http::fields& fields) {
  const std::string csp(fields["Content-Security-Policy"]);
  return csp.find("default-src 'self'") != std::string::npos &&
         csp.find("script-src 'self';") != std::string::npos &&
         fields["X-Content-Type-Options"] == "nosniff" && fields["Cache-Control"] == "no-store" &&
         fields["Referrer-Policy"] == "no-referrer";
}

// Each answer by route, and what a request must be to be answered at all:
// one Host in HTTP/1.1, an absolute-form target only for this server (a
// refusal, 400, closes the connection).
TEST(Http, AnswersByRouteWithSecurityFieldsOnEveryAnswer) {
  ServerHarness harness;
  const std::string self = harness.authority();
  const std::string page(FindWebAsset("/")->body);
  struct Case {
    std::string request;
    int status;
    std::string body;   // expected body, when not empty
    std::string allow;  // expected Allow field
  };
  const Case cases[] = {
      {Get("/"), 200, page, ""},
      {Get("/tavik.js"), 200, std::string(FindWebAsset("/tavik.js")->body), ""},
      {Get("/nothing"), 404, "", ""},
      {Get("/../../etc/passwd"), 404, "", ""},
      {Get("/tty"), 426, "", ""},  // no upgrade asked for
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc", 405, "", "GET, HEAD"},
      {"DELETE /tty HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, "", "GET, HEAD"},
      {"POST /cgi-bin/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "", ""},
      {"GET / HTTP/1.1\r\n\r\n", 400, "Bad request\n", ""},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400, "", ""},
      {"GET / HTTP/1.0\r\n\r\n", 200, page, ""},  // HTTP/1.0 has no Host to send
      {"GET http://" + self + "/ HTTP/1.1\r\nHost: " + self + "\r\n\r\n", 200, page, ""},
      {"GET http://" + self + " HTTP/1.1\r\nHost: other\r\n\r\n", 200, page, ""},  // its own authority
      {"GET HTTP://localhost/nothing HTTP/1.1\r\nHost: " + self + "\r\n\r\n", 404, "", ""},
      {"GET http://evil.example/ HTTP/1.1\r\nHost: " + self + "\r\n\r\n", 400, "", ""},
      {"GET http://user@" + self + "/ HTTP/1.1\r\nHost: " + self + "\r\n\r\n", 400, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TestClient client(harness.port());
    ASSERT_TRUE(client.Write(c.request));
    auto response = client.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->result_int(), c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(response->body(), c.body);
    }
    EXPECT_EQ(std::string((*response)[boost::beast::http::field::allow]), c.allow);
    EXPECT_TRUE(HasSecurityFields(*response));
    if (c.status == 400) {
      EXPECT_EQ(client.ReadUntilClosed(), "");
    }
  }
  // The page's content type comes from its asset.
  TestClient client(harness.port());
  ASSERT_TRUE(client.Write(Get("/tavik.js")));
  EXPECT_EQ((*client.ReadResponse())[boost::beast::http::field::content_type],
            "text/javascript; charset=utf-8");
}

// The same visitor key every time, so that the page's answers to a GET and
// a HEAD carry the same Set-Cookie.
class FixedKeys : public VisitorKeys {
 public:
  std::string NewKey() override { return "key-0000000000000000001"; }
};

// A HEAD: the GET's status and fields, Content-Length and the page's visitor
// cookie included, and no body: the next answer on the connection follows
// the head at once.
TEST(Http, HeadAnswersAsGetWithoutTheBody) {
  FixedKeys keys;
  ServerOptions options = TestOptions();
  options.visitor_keys = &keys;
  ServerHarness harness(options);
  const std::string last = Get("/nothing", "Connection: close\r\n");
  for (const char* path : {"/", "/tavik.js", "/nothing", "/tty"}) {
    SCOPED_TRACE(path);
    TestClient get_client(harness.port());
    ASSERT_TRUE(get_client.Write(Get(path) + last));
    const std::string got = get_client.ReadUntilClosed().value_or("");
    const std::string get_head = got.substr(0, got.find("\r\n\r\n") + 4);
    TestClient head_client(harness.port());
    ASSERT_TRUE(head_client.Write("HEAD" + Get(path).substr(3) + last));
    const std::string answered = head_client.ReadUntilClosed().value_or("");
    EXPECT_EQ(answered.substr(0, get_head.size()), get_head);
    EXPECT_TRUE(answered.substr(get_head.size()).starts_with("HTTP/1.1 404 "));
  }
}

TEST(Http, KeepAliveAnswersRequestAfterRequestAndClosesAfterABody) {
  ServerHarness harness;
  TestClient client(harness.port());
  // Two requests sent at once (pipelined), then a third.
  ASSERT_TRUE(client.Write(Get("/") + Get("/nothing")));
  EXPECT_EQ(client.ReadResponse()->result_int(), 200);
  EXPECT_EQ(client.ReadResponse()->result_int(), 404);
  ASSERT_TRUE(client.Write(Get("/tavik.js")));
  EXPECT_EQ(client.ReadResponse()->result_int(), 200);
  // The body of a request is not read: it is answered, then the connection
  // closes, and what followed the head is never taken for a request.
  ASSERT_TRUE(client.Write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n" + Get("/")));
  EXPECT_EQ(client.ReadResponse()->result_int(), 405);
  EXPECT_EQ(client.ReadUntilClosed(), "");
}

TEST(Http, HeadOverTheLimitIsDroppedAndOneWithinItAnswered) {
  ServerHarness harness;
  struct Case {
    size_t filler;  // bytes of one extra header field's value
    bool answered;
  };
  // The head of Get() with an "X-Filler: " field is about 60 bytes more.
  for (const Case c : {Case{7 * 1024, true}, Case{8 * 1024, false}, Case{64 * 1024, false}}) {
    SCOPED_TRACE(c.filler);
    TestClient client(harness.port());
    client.Write(Get("/", "X-Filler: " + std::string(c.filler, 'a') + "\r\n"));
    if (c.answered) {
      const auto response = client.ReadResponse();
      ASSERT_TRUE(response.has_value());
      EXPECT_EQ(response->result_int(), 200);
    } else {
      EXPECT_EQ(client.ReadUntilClosed(), "");  // closed without an answer
    }
  }
}

TEST(Http, HeadNotCompleteInTimeIsDroppedAlsoOnAKeptAliveConnection) {
  ServerOptions options = TestOptions();
  options.request_timeout = std::chrono::milliseconds(300);
  ServerHarness harness(options);
  {
    TestClient client(harness.port());
    ASSERT_TRUE(client.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));  // never finished
    EXPECT_EQ(client.ReadUntilClosed(), "");
  }
  {
    TestClient client(harness.port());
    ASSERT_TRUE(client.Write(Get("/")));
    EXPECT_EQ(client.ReadResponse()->result_int(), 200);
    ASSERT_TRUE(client.Write("GET /tavik.js HTTP/1.1\r\n"));  // the next one stalls
    EXPECT_EQ(client.ReadUntilClosed(), "");
  }
}

TEST(Http, ConnectionBeyondTheCapIsClosedUnansweredUntilASlotIsFree) {
  ServerOptions options = TestOptions();
  options.max_http_connections = 2;
  options.request_timeout = std::chrono::seconds(60);  // the idle ones stay
  ServerHarness harness(options);
  auto refused = [&] {
    TestClient client(harness.port());
    return client.ReadUntilClosed() == std::optional<std::string>("");
  };
  auto served = [&](TestClient& client) {
    if (!client.Write(Get("/"))) return false;
    const auto response = client.ReadResponse();
    return response.has_value() && response->result_int() == 200;
  };
  TestClient page(harness.port());
  TestClient upgrading(harness.port());
  EXPECT_TRUE(refused());  // both slots are held by idle connections
  EXPECT_TRUE(served(page));
  // An upgrade gives its HTTP slot back as it becomes a conversation.
  ASSERT_EQ(upgrading.Upgrade(harness.authority(), harness.origin()), 101);
  TestClient second(harness.port());
  EXPECT_TRUE(served(second));
  EXPECT_TRUE(refused());
  // A connection that ends frees its slot.
  ASSERT_TRUE(page.Write(Get("/", "Connection: close\r\n")));
  EXPECT_EQ(page.ReadResponse()->result_int(), 200);
  EXPECT_EQ(page.ReadUntilClosed(), "");
  TestClient third(harness.port());
  EXPECT_TRUE(served(third));
  EXPECT_TRUE(served(second));
  EXPECT_TRUE(refused());
}

TEST(Http, UpgradeOnlyFromTheServersOwnPage) {
  ServerHarness harness;
  const std::string self = harness.authority();
  const std::string port = std::to_string(harness.port());
  struct Case {
    std::string host;
    std::optional<std::string> origin;
    int status;
  };
  const Case cases[] = {
      {self, "http://" + self, 101},
      {"127.0.0.1", "http://127.0.0.1", 101},  // the port is not pinned
      {"localhost:" + port, "http://localhost:" + port, 101},
      {self, std::nullopt, 403},
      {self, "http://evil.example", 403},
      {self, "http://localhost:" + port, 403},
      {self, "null", 403},
      {"evil.example:" + port, "http://evil.example:" + port, 403},  // a rebound name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.origin.value_or("(no origin)"));
    TestClient client(harness.port());
    EXPECT_EQ(client.Upgrade(c.host, c.origin), c.status);
    EXPECT_TRUE(HasSecurityFields(client.UpgradeAnswer()));
  }
  // The WebSocket key must be 16 bytes in base64; an absolute-form target
  // stands for the Host field, and the Origin must match it.
  auto upgrade = [&](std::string_view target, std::string_view key, std::string_view host) {
    TestClient client(harness.port());
    client.Write("GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) +
                 "\r\nOrigin: http://" + self +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                 std::string(key) + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const auto response = client.ReadResponse();
    return response ? response->result_int() : 0;
  };
  EXPECT_EQ(upgrade("/tty", "dGhlIHNhbXBsZSBub25jZQ==", self), 101);
  EXPECT_EQ(upgrade("/tty", "c2hvcnQ=", self), 400);
  EXPECT_EQ(upgrade("/tty", "dGhlIHNhbXBsZSBub25jZQ-_", self), 400);
  EXPECT_EQ(upgrade("/tty", "not base64 at all, though 24+", self), 400);
  EXPECT_EQ(upgrade("http://" + self + "/tty", "dGhlIHNhbXBsZSBub25jZQ==", "elsewhere"), 101);
  EXPECT_EQ(upgrade("http://localhost:1/tty", "dGhlIHNhbXBsZSBub25jZQ==", self), 403);
  // Refused upgrades started no conversation.
  EXPECT_EQ(harness.host().Records().size(), 5u);
}

}  // namespace
}  // namespace tavik::server::testing
