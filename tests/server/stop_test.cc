// The shutdown's bounds over real loopback connections: a client that stops
// reading, of a conversation or of a page, cannot hold Stop for the long
// write timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server_harness.h"
#include "test_client.h"

namespace tavik::server::testing {
namespace {

using Records = std::vector<FakeHost::Record>;

constexpr size_t kFlood = size_t{4} << 20;  // far more than the socket buffers take

// A long write timeout that no part of the test may wait out, and a short
// deadline for the closes of a shutdown.
ServerOptions StopOptions() {
  ServerOptions options = TestOptions();
  options.write_timeout = std::chrono::seconds(60);
  options.stop_close_timeout = std::chrono::milliseconds(200);
  options.max_pending_output = size_t{64} << 20;  // the flood is never refused
  return options;
}

TEST(Stop, ConversationWhoseClientDoesNotReadIsDroppedAfterTheShortDeadline) {
  // Either Stop brings the close, or the run's own close was already
  // waiting behind the unread output (on the long deadline) when Stop came.
  for (const bool closed_before_stop : {false, true}) {
    SCOPED_TRACE(closed_before_stop);
    ServerHarness harness(StopOptions(), kFlood);
    TestClient client(harness.port(), /*receive_buffer=*/4096);  // never reads
    ASSERT_EQ(client.Upgrade(harness.authority(), harness.origin()), 101);
    ASSERT_TRUE(harness.host().WaitFor(
        [](const Records& r) { return r.size() == 1 && r[0].flood_accepted == kFlood; }));
    if (closed_before_stop) {
      ASSERT_TRUE(client.SendBinary("\x1b"));
      ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r[0].closed_on_esc; }));
    }
    EXPECT_TRUE(harness.StopWithin(std::chrono::seconds(20)));
    EXPECT_EQ(harness.host().StopAllCalls(), 1);
  }
}

TEST(Stop, PageConnectionWhoseAnswersAreNotReadIsClosedAtOnce) {
  ServerHarness harness(StopOptions());
  TestClient client(harness.port(), /*receive_buffer=*/4096);  // never reads
  std::string requests;
  for (int i = 0; i < 64; ++i) requests += "GET /xterm.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(client.Write(requests));
  EXPECT_TRUE(harness.StopWithin(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace tavik::server::testing
