// Every way a conversation's WebSocket can end, over real loopback
// connections: whoever closes first, with what, whether the client answers,
// reads, or keeps its TCP connection open. Each must give back the
// conversation's slot and the server's descriptor within the close timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "raw_ws_client.h"
#include "server_harness.h"
#include "test_client.h"

namespace tavik::server::testing {
namespace {

using namespace std::chrono_literals;
using Raw = RawWsClient;

// One conversation at a time, so that a slot that is not given back shows
// as a server that stays full; short deadlines, so that each case is quick.
ServerOptions CloseOptions() {
  ServerOptions options = TestOptions();
  options.max_conversations = 1;
  options.write_timeout = 500ms;
  options.ping_interval = 300ms;
  options.stop_close_timeout = 200ms;
  return options;
}

// The close timeout and the keep-alive's two intervals, and room for a
// loaded machine.
constexpr auto kBound = 3s;

// Whether a new visitor gets a conversation (its keys echoed) within
// `limit`, rather than 1013; the conversation then ends with Esc.
bool SlotFreeWithin(ServerHarness& harness, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    TestClient probe(harness.port());
    if (probe.Upgrade(harness.authority(), harness.origin()) == 101 && probe.SendBinary("p")) {
      const TestClient::Message message = probe.Read();
      if (message.kind == TestClient::Message::Kind::kData && message.data == "p") {
        probe.SendBinary("\x1b");
        probe.ReadUntilClose();
        return true;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

enum class Ending {
  kAbandon,    // the client closes its socket
  kHalfClose,  // the client sends a FIN and keeps reading nothing
  kStayOpen,   // the client keeps its connection open and does nothing
};

struct Case {
  const char* what;
  std::string sent;                // after the upgrade, in one write
  std::optional<uint16_t> closed;  // the server's close code the client reads, when it reads
  bool answer = false;             // the client answers the server's close with 1000
  Ending ending = Ending::kStayOpen;
};

const std::string kEsc = Raw::Frame(Raw::kFin | Raw::kBinary, "\x1b");
const std::string kBadSize = Raw::Frame(Raw::kFin | Raw::kText, "hello");
const std::string kReservedBit = Raw::Frame(Raw::kFin | 0x20 | Raw::kText, "x");

const Case kCases[] = {
    {"client closes first, reads the echo, leaves", Raw::Close(1000), 1000, false, Ending::kAbandon},
    {"client closes first, reads the echo, stays", Raw::Close(1000), 1000, false, Ending::kStayOpen},
    {"client closes first, reads nothing, stays", Raw::Close(1001), std::nullopt, false, Ending::kStayOpen},
    {"client closes first without a code", Raw::Close(std::nullopt), 1000, false, Ending::kStayOpen},
    {"server closes first (Esc), client answers, leaves", kEsc, 1000, true, Ending::kAbandon},
    {"server closes first, client answers, stays", kEsc, 1000, true, Ending::kStayOpen},
    {"server closes first, client never answers", kEsc, 1000, false, Ending::kStayOpen},
    {"server closes first, client reads nothing", kEsc, std::nullopt, false, Ending::kStayOpen},
    {"server closes first, client sends a FIN", kEsc, 1000, false, Ending::kHalfClose},
    {"both close at once", kEsc + Raw::Close(1000), 1000, false, Ending::kStayOpen},
    {"bad size message, answered", kBadSize, 1008, true, Ending::kStayOpen},
    {"bad size message, then a protocol error and a ping, answered",
     kBadSize + kReservedBit + Raw::Frame(Raw::kFin | Raw::kPing, "p"), 1008, true, Ending::kStayOpen},
    {"protocol error (reserved bit), stays", kReservedBit, 1002, false, Ending::kStayOpen},
    {"protocol error (reserved bit), answered", kReservedBit, 1002, true, Ending::kStayOpen},
    {"protocol error (unmasked frame), reads nothing", Raw::Frame(Raw::kFin | Raw::kBinary, "k", false),
     std::nullopt, false, Ending::kStayOpen},
    {"protocol error (ping of 126 bytes)", Raw::Frame(Raw::kFin | Raw::kPing, std::string(126, 'p')), 1002,
     false, Ending::kHalfClose},
    {"close code no peer may send", Raw::Close(5000), 1002, false, Ending::kStayOpen},
    {"message over the limit", Raw::Frame(Raw::kFin | Raw::kBinary, std::string(4097, 'k')), 1009, false,
     Ending::kStayOpen},
    {"bad size message after a ping and keys", Raw::Frame(Raw::kFin | Raw::kPing, "") +
     Raw::Frame(Raw::kFin | Raw::kBinary, "ab") + kBadSize, 1008, true, Ending::kHalfClose},
    {"no close: the client leaves", "", std::nullopt, false, Ending::kAbandon},
    {"no close: the client sends a FIN", "", std::nullopt, false, Ending::kHalfClose},
    {"no close: the client goes silent", "", std::nullopt, false, Ending::kStayOpen},
};

TEST(Close, EveryEndingGivesBackTheSlotAndTheDescriptor) {
  ServerHarness harness(CloseOptions());
  const int idle = OpenDescriptors();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Raw client(harness.port());
    ASSERT_EQ(client.Upgrade(harness.authority()), 101);
    if (!c.sent.empty()) {
      ASSERT_TRUE(client.Send(c.sent));
    }
    if (c.closed) {
      EXPECT_EQ(client.ReadUntilClose(), *c.closed);
    }
    if (c.answer) client.Send(Raw::Close(1000));
    switch (c.ending) {
      case Ending::kAbandon: client.Abandon(); break;
      case Ending::kHalfClose: client.ShutdownWrite(); break;
      case Ending::kStayOpen: break;
    }
    // The server's end of the connection is closed, whatever the client's
    // end does; only the client's own descriptor may be left.
    const int client_left = client.fd() >= 0 ? 1 : 0;
    EXPECT_TRUE(DescriptorsBackTo(idle + client_left, kBound));
    EXPECT_TRUE(SlotFreeWithin(harness, kBound));
  }
  EXPECT_TRUE(harness.StopWithin(5s));
}

// What the server answers a close with: the code echoed when a peer may
// send it, 1002 when not.
TEST(Close, CloseCodesNoPeerMaySendAreAnswered1002) {
  ServerHarness harness(CloseOptions());
  struct CodeCase {
    uint16_t sent;
    uint16_t answer;
  };
  const CodeCase cases[] = {
      {0, 1002},    {999, 1002},  {1000, 1000}, {1001, 1001}, {1003, 1003}, {1004, 1002},
      {1005, 1002}, {1006, 1002}, {1007, 1007}, {1013, 1013}, {1015, 1002}, {1016, 1002},
      {2999, 1002}, {3000, 3000}, {4999, 4999}, {5000, 1002}, {65535, 1002},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_TRUE(SlotFreeWithin(harness, kBound));
    Raw client(harness.port());
    ASSERT_EQ(client.Upgrade(harness.authority()), 101);
    ASSERT_TRUE(client.Send(Raw::Close(c.sent)));
    EXPECT_EQ(client.ReadUntilClose(), c.answer);
    EXPECT_TRUE(client.EndsWithin(kBound));
  }
}

// A connection driven through random frames (valid and broken), reads,
// pauses, closes and disconnects, from a seed: TAVIK_CLOSE_SEED (default 1)
// and TAVIK_CLOSE_RUNS runs (default 25), each against a fresh server, each
// ending in one of the ways a client can leave or stay, or in a Stop while
// the client is still there. After each: the server's descriptors and the
// slot are back, Stop returns in time, and once the server is gone every
// descriptor it opened is closed.
std::string RandomStep(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const std::optional<uint16_t> kCodes[] = {std::nullopt, 1000, 1001, 999, 1005, 1006,
                                                   1011, 1016, 3000, 4999, 5000};
  switch (pick(14)) {
    case 0: return Raw::Frame(Raw::kFin | Raw::kBinary, std::string(1 + pick(40), 'k'));
    case 1: return Raw::Frame(Raw::kFin | Raw::kText, R"({"cols":90,"rows":30})");
    case 2: return kBadSize;
    case 3: return Raw::Frame(Raw::kFin | Raw::kPing, std::string(pick(126), 'p'));
    case 4: return Raw::Frame(Raw::kFin | Raw::kPong, "q");
    case 5: return Raw::Close(kCodes[pick(std::size(kCodes))]);
    case 6: return Raw::Frame(static_cast<uint8_t>(Raw::kFin | (0x10 << pick(3)) | Raw::kText), "x");
    case 7: return Raw::Frame(Raw::kFin | Raw::kBinary, "k", /*masked=*/false);
    case 8: return Raw::Frame(Raw::kFin | 0x3, "?");
    case 9: return Raw::Frame(Raw::kBinary, "part") + (pick(2) ? Raw::Frame(Raw::kFin, "end") : "");
    case 10: return Raw::Frame(Raw::kFin, "stray continuation");
    case 11: return kEsc;
    case 12: return Raw::Frame(Raw::kFin | Raw::kBinary, std::string(4097, 'k'));
    default: return Raw::Frame(Raw::kFin | Raw::kBinary, "cut short").substr(0, 3);
  }
}

TEST(Close, RandomConnectionsGiveBackTheirSlotAndDescriptorAndNeverHoldStop) {
  const char* seed_text = std::getenv("TAVIK_CLOSE_SEED");
  const char* runs_text = std::getenv("TAVIK_CLOSE_RUNS");
  const unsigned seed = seed_text ? static_cast<unsigned>(std::atoi(seed_text)) : 1;
  const int runs = runs_text ? std::atoi(runs_text) : 25;
  ServerOptions options = CloseOptions();
  options.write_timeout = 300ms;
  options.ping_interval = 200ms;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run));
    std::mt19937 random(seed * 7919u + static_cast<unsigned>(run));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int before = OpenDescriptors();
    {
      // Some runs flood output at a client with a small receive buffer, so
      // that writes and closes wait on the client.
      const bool flood = pick(3) == 0;
      ServerHarness harness(options, flood ? size_t{512} << 10 : 0);
      const int idle = OpenDescriptors();
      Raw client(harness.port(), flood ? 4096 : 0);
      client.Upgrade(harness.authority());
      const int steps = pick(10);
      for (int step = 0; step < steps; ++step) {
        std::string bytes = RandomStep(random);
        while (pick(3) == 0) bytes += RandomStep(random);  // several frames in one write
        client.Send(bytes);
        switch (pick(4)) {
          case 0: client.ReadFrame(std::chrono::milliseconds(pick(40))); break;
          case 1: std::this_thread::sleep_for(std::chrono::milliseconds(pick(30))); break;
          default: break;
        }
      }
      const int ending = pick(6);
      if (ending == 0) client.Abandon();
      if (ending == 1) client.ShutdownWrite();
      if (ending == 2) client.Send(Raw::Close(1000));
      if (ending == 3) {  // Stop while the client is there: reading, sending, or neither
        std::thread other;
        const int doing = pick(3);
        if (doing == 1) other = std::thread([&client] { client.EndsWithin(5s); });
        if (doing == 2) {
          std::string more;
          for (int i = 0; i < 20; ++i) more += RandomStep(random);
          other = std::thread([&client, more] {
            for (size_t at = 0; at < more.size(); at += 7) client.Send(std::string_view(more).substr(at, 7));
          });
        }
        EXPECT_TRUE(harness.StopWithin(5s));
        if (other.joinable()) other.join();
      } else {  // 4, 5: the client stays, silent
        EXPECT_TRUE(DescriptorsBackTo(idle + (client.fd() >= 0 ? 1 : 0), kBound));
        EXPECT_TRUE(SlotFreeWithin(harness, kBound));
        EXPECT_TRUE(harness.StopWithin(5s));
      }
    }
    EXPECT_TRUE(DescriptorsBackTo(before, kBound));
    if (::testing::Test::HasFailure()) break;  // the trace names the run to replay
  }
}

}  // namespace
}  // namespace tavik::server::testing
