// The operator's listener over loopback: the page its host makes, the health
// check by the host's answer and the server's state, and a connection that
// sends nothing does not hold up a shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "server_harness.h"
#include "test_client.h"

namespace tavik::server::testing {
namespace {

std::string Get(std::string_view target, std::string_view method = "GET") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

struct MetricsServer {
  explicit MetricsServer(std::atomic<bool>& healthy) : harness(Options(healthy)) {}
  static ServerOptions Options(std::atomic<bool>& healthy) {
    ServerOptions options = TestOptions();
    options.metrics_host = "127.0.0.1";
    options.metrics_port = 0;
    options.metrics_page = [] { return std::string("tavik_x 1\n"); };
    options.healthy = [&healthy] { return healthy.load(); };
    return options;
  }
  uint16_t port() {
    const std::string url = harness.server().MetricsUrl();
    return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  ServerHarness harness;
};

TEST(MetricsListener, AnswersThePageAndTheHealthOfItsHost) {
  std::atomic<bool> healthy{true};
  MetricsServer server(healthy);
  EXPECT_EQ(server.harness.server().MetricsUrl(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/metrics");
  struct Case {
    std::string request;
    bool healthy;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {Get("/metrics"), true, 200, "tavik_x 1\n"},
      {Get("/metrics?x=1"), true, 200, "tavik_x 1\n"},
      {Get("/healthz"), true, 200, "ok\n"},
      {Get("/healthz"), false, 503, "unavailable\n"},
      {Get("/metrics", "POST"), true, 405, "Method not allowed\n"},
      {Get("/"), true, 404, "Not found\n"},  // the page is not served here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    healthy = c.healthy;
    TestClient client(server.port());
    ASSERT_TRUE(client.Write(c.request));
    const auto response = client.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->result_int(), c.status);
    EXPECT_EQ(response->body(), c.body);
    if (c.status == 200 && c.body != "ok\n") {
      EXPECT_EQ((*response)[boost::beast::http::field::content_type],
                "text/plain; version=0.0.4; charset=utf-8");
    }
    EXPECT_EQ(client.ReadUntilClosed(), "");  // one answer a connection
  }
}

TEST(MetricsListener, AConnectionThatSendsNothingDoesNotHoldUpTheShutdown) {
  std::atomic<bool> healthy{true};
  MetricsServer server(healthy);
  TestClient idle(server.port());
  ASSERT_TRUE(idle.Write("GET /metr"));  // never finished; the request timeout is 10 s
  EXPECT_TRUE(server.harness.StopWithin(std::chrono::seconds(3)));
}

}  // namespace
}  // namespace tavik::server::testing
