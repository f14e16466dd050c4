// The caps per client address over real loopback connections from two
// source addresses, 127.0.0.2 and 127.0.0.3: each address's share of the
// plain HTTP connections and of the conversations, the totals above them,
// slots given back, and whose address a trusted proxy's upgrade counts as.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace tavik::server::testing {
namespace {

using Records = std::vector<FakeHost::Record>;

constexpr const char* kA = "127.0.0.2";
constexpr const char* kB = "127.0.0.3";

enum class Kind { kHttp, kTalk };
enum class Outcome {
  kServed,      // HTTP: answered and kept alive; a conversation: its run echoes
  kRefused,     // HTTP: closed unanswered; a conversation: upgraded, then 1013
  kUnanswered,  // a conversation whose connection is closed before its upgrade is read
  kHung,        // neither answered nor closed before the client's deadline
};

// The clients of one case, each kept open (holding what it got) until the end.
class Visitors {
 public:
  explicit Visitors(ServerHarness& harness) : harness_(harness) {}

  // Opens a connection from `source` of `kind`; what came of it.
  Outcome Open(const char* source, Kind kind, const TestClient::Fields& fields = {}) {
    clients_.push_back(std::make_unique<TestClient>(harness_.port(), 0, source));
    TestClient& client = *clients_.back();
    if (kind == Kind::kHttp) {
      if (!client.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return Outcome::kRefused;
      const auto response = client.ReadResponse();
      if (client.TimedOut()) return Outcome::kHung;
      return response && response->result_int() == 200 ? Outcome::kServed : Outcome::kRefused;
    }
    const int status = client.Upgrade(harness_.authority(), harness_.origin(), "/tty", fields);
    if (client.TimedOut()) return Outcome::kHung;
    if (status == 0) return Outcome::kUnanswered;
    EXPECT_EQ(status, 101);
    // A conversation echoes; a refused one is closed 1013 at once.
    if (!client.SendBinary("x")) return Outcome::kRefused;
    const TestClient::Message echo = client.Read();
    if (echo.kind == TestClient::Message::Kind::kTimedOut) return Outcome::kHung;
    if (echo.kind == TestClient::Message::Kind::kData && echo.data == "x") {
      ++conversations_;
      return Outcome::kServed;
    }
    EXPECT_EQ(echo.kind, TestClient::Message::Kind::kClosed);
    EXPECT_EQ(echo.close_code, 1013);
    return Outcome::kRefused;
  }

  // Ends the last conversation opened and waits until the server has seen
  // it end (its slot is given back before the run's input ends).
  void EndLastConversation() {
    for (auto client = clients_.rbegin(); client != clients_.rend(); ++client) {
      if (!(*client)->SendBinary("\x1b")) continue;
      if ((*client)->ReadUntilClose() != 1000) continue;
      const size_t ended = static_cast<size_t>(std::count_if(
          clients_.begin(), clients_.end(), [](const auto& c) { return c == nullptr; }));
      client->reset();
      ASSERT_TRUE(harness_.host().WaitFor([&](const Records& r) {
        return static_cast<size_t>(std::count_if(r.begin(), r.end(), [](const auto& record) {
                 return record.input_ended > 0;
               })) > ended;
      }));
      return;
    }
    ADD_FAILURE() << "no open conversation to end";
  }

  int conversations() const { return conversations_; }

 private:
  ServerHarness& harness_;
  std::vector<std::unique_ptr<TestClient>> clients_;
  int conversations_ = 0;
};

struct Step {
  const char* source;
  Kind kind;
  Outcome outcome;
};

const char* Name(Outcome o) {
  switch (o) {
    case Outcome::kServed: return "served";
    case Outcome::kRefused: return "refused";
    case Outcome::kUnanswered: return "unanswered";
    case Outcome::kHung: return "hung";
  }
  return "?";
}

TEST(AddressCaps, EachAddressIsHeldToItsShareAndEveryoneToTheTotals) {
  struct Case {
    const char* what;
    int http_total, http_share, talk_total, talk_share;
    std::vector<Step> steps;
  };
  const Kind H = Kind::kHttp, T = Kind::kTalk;
  const Outcome ok = Outcome::kServed, no = Outcome::kRefused, gone = Outcome::kUnanswered;
  const Case cases[] = {
      {"an address's HTTP share leaves the other address served", 10, 2, 10, 2,
       {{kA, H, ok}, {kA, H, ok}, {kA, H, no}, {kA, H, no}, {kB, H, ok}, {kB, H, ok}, {kB, H, no}}},
      {"the HTTP total refuses an address under its share", 3, 2, 10, 2,
       {{kA, H, ok}, {kB, H, ok}, {kB, H, ok}, {kA, H, no}}},
      {"an address's conversation share leaves the other address served", 10, 10, 10, 2,
       {{kA, T, ok}, {kA, T, ok}, {kA, T, no}, {kB, T, ok}, {kB, T, ok}, {kB, T, no}}},
      {"the conversation total refuses an address under its share", 10, 10, 3, 2,
       {{kA, T, ok}, {kB, T, ok}, {kB, T, ok}, {kA, T, no}}},
      // An upgrade needs an HTTP slot to be read, and gives it back as it
      // becomes a conversation.
      {"the two shares are counted apart", 10, 1, 10, 2,
       {{kA, T, ok}, {kA, T, ok}, {kA, H, ok}, {kA, H, no}, {kA, T, gone}, {kB, T, ok}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerOptions options = TestOptions();
    options.request_timeout = std::chrono::seconds(60);  // idle connections stay
    options.max_http_connections = c.http_total;
    options.max_http_connections_per_address = c.http_share;
    options.max_conversations = c.talk_total;
    options.max_conversations_per_address = c.talk_share;
    ServerHarness harness(options);
    Visitors visitors(harness);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(Name(visitors.Open(step.source, step.kind)), Name(step.outcome))
          << "step " << i << " from " << step.source;
    }
    EXPECT_EQ(harness.host().Records().size(), static_cast<size_t>(visitors.conversations()));
  }
}

TEST(AddressCaps, AnEndedConversationGivesItsAddressItsSlotBack) {
  ServerOptions options = TestOptions();
  options.max_conversations_per_address = 1;
  ServerHarness harness(options);
  Visitors visitors(harness);
  ASSERT_EQ(visitors.Open(kA, Kind::kTalk), Outcome::kServed);
  ASSERT_EQ(visitors.Open(kA, Kind::kTalk), Outcome::kRefused);
  visitors.EndLastConversation();
  EXPECT_EQ(visitors.Open(kA, Kind::kTalk), Outcome::kServed);
  EXPECT_EQ(visitors.Open(kA, Kind::kTalk), Outcome::kRefused);
  EXPECT_EQ(visitors.Open(kB, Kind::kTalk), Outcome::kServed);
}

TEST(AddressCaps, ATrustedProxysUpgradeCountsAsTheAddressItForwards) {
  ServerOptions options = TestOptions();
  options.request_timeout = std::chrono::seconds(60);
  options.max_conversations_per_address = 1;
  options.max_http_connections_per_address = 1;
  options.trusted_proxies = {kA};
  ServerHarness harness(options);
  Visitors visitors(harness);
  using Fields = TestClient::Fields;
  const auto xff = [](std::string value) { return Fields{{"X-Forwarded-For", std::move(value)}}; };
  struct Case {
    const char* source;
    Fields fields;
    Outcome outcome;
  };
  const Case cases[] = {
      // Through the proxy, visitors apart by the last entry, however written.
      {kA, xff("203.0.113.1"), Outcome::kServed},
      {kA, xff("203.0.113.2"), Outcome::kServed},
      {kA, xff("203.0.113.1:5000"), Outcome::kRefused},     // the first visitor again
      {kA, xff("203.0.113.2, 198.51.100.9"), Outcome::kServed},  // what the visitor wrote is passed over
      {kA, xff("198.51.100.9, 203.0.113.2"), Outcome::kRefused},
      {kA, {{"X-Forwarded-For", "203.0.113.3"}, {"X-Forwarded-For", "[2001:db8::1]:443"}},
       Outcome::kServed},
      {kA, xff("[2001:db8::ffff]"), Outcome::kRefused},  // the same /64
      // A proxy that forwards no address: its own address, one share for all.
      {kA, {}, Outcome::kServed},
      {kA, xff("unknown"), Outcome::kRefused},
      {kA, xff(""), Outcome::kRefused},
      // Anyone else's header is not believed.
      {kB, xff("203.0.113.4"), Outcome::kServed},
      {kB, xff("203.0.113.5"), Outcome::kRefused},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string fields;
    for (const auto& [name, value] : c.fields) fields += name + ": " + value + "; ";
    EXPECT_EQ(Name(visitors.Open(c.source, Kind::kTalk, c.fields)), Name(c.outcome))
        << "case " << i << " from " << c.source << " " << fields;
  }
  // The proxy's own plain connections are held only to the total; an
  // untrusted address to its share of one.
  EXPECT_EQ(visitors.Open(kA, Kind::kHttp), Outcome::kServed);
  EXPECT_EQ(visitors.Open(kA, Kind::kHttp), Outcome::kServed);
  EXPECT_EQ(visitors.Open(kB, Kind::kHttp), Outcome::kServed);
  EXPECT_EQ(visitors.Open(kB, Kind::kHttp), Outcome::kRefused);
}

}  // namespace
}  // namespace tavik::server::testing
