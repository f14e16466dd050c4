// The conversation's WebSocket over real loopback connections, against a
// FakeHost whose runs echo keys: the protocol's happy path and each limit
// with its close code.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "raw_ws_client.h"
#include "server_harness.h"
#include "test_client.h"

namespace tavik::server::testing {
namespace {

using Records = std::vector<FakeHost::Record>;

// A client with its conversation open (the upgrade done).
std::unique_ptr<TestClient> Connect(ServerHarness& harness, int receive_buffer = 0) {
  auto client = std::make_unique<TestClient>(harness.port(), receive_buffer);
  EXPECT_EQ(client->Upgrade(harness.authority(), harness.origin()), 101);
  return client;
}

TEST(Tty, KeysInOutputOutResizeAndEscEndsWith1000) {
  ServerHarness harness;
  auto client = Connect(harness);
  ASSERT_TRUE(client->SendText(R"({"cols":100,"rows":30})"));
  ASSERT_TRUE(client->SendBinary("ann\r"));
  TestClient::Message echo = client->Read();
  ASSERT_EQ(echo.kind, TestClient::Message::Kind::kData);
  EXPECT_FALSE(echo.text);  // output comes as binary messages
  EXPECT_EQ(echo.data, "ann\r");
  ASSERT_TRUE(client->SendText(R"({"rows":40,"cols":120})"));
  ASSERT_TRUE(client->SendBinary("\xc3\xa9\xff"));  // bytes pass as they are
  EXPECT_EQ(client->Read().data, "\xc3\xa9\xff");
  ASSERT_TRUE(client->SendBinary("\x1b"));
  std::string rest;
  EXPECT_EQ(client->ReadUntilClose(&rest), 1000);
  EXPECT_EQ(rest, "\x1b");
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 1 && r[0].input_ended; }));
  const FakeHost::Record record = harness.host().Records()[0];
  EXPECT_EQ(record.keys, "ann\r\xc3\xa9\xff\x1b");
  EXPECT_EQ(record.resizes, (std::vector<TerminalSize>{{100, 30}, {120, 40}}));
}

TEST(Tty, MessageOverTheLimitCloses1009) {
  ServerHarness harness;
  for (const bool text : {false, true}) {
    SCOPED_TRACE(text);
    auto client = Connect(harness);
    const std::string limit(4096, 'k');
    if (!text) {
      ASSERT_TRUE(client->SendBinary(limit));  // exactly at the limit: taken
      EXPECT_EQ(client->Read().data, limit);
    }
    const std::string over(4097, 'k');
    text ? client->SendText(over) : client->SendBinary(over);
    EXPECT_EQ(client->ReadUntilClose(), 1009);
  }
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) {
    return r.size() == 2 && r[0].input_ended && r[1].input_ended;
  }));
}

TEST(Tty, BadControlMessageCloses1008AndEndsTheInput) {
  ServerHarness harness;
  const char* bad[] = {"hello", R"({"cols":80})", R"({"cols":80,"rows":25,"x":0})",
                       R"({"cols":0,"rows":25})", R"({"cols":"80","rows":"25"})"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto client = Connect(harness);
    ASSERT_TRUE(client->SendText(text));
    EXPECT_EQ(client->ReadUntilClose(), 1008);
  }
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) {
    for (const auto& record : r) {
      if (!record.input_ended) return false;
    }
    return r.size() == 5;
  }));
  for (const auto& record : harness.host().Records()) EXPECT_TRUE(record.resizes.empty());
}

TEST(Tty, BeyondMaxConversationsCloses1013UntilASlotIsFree) {
  ServerOptions options = TestOptions();
  options.max_conversations = 2;
  ServerHarness harness(options);
  auto first = Connect(harness);
  // A run starts once its 101 is written, so the second's could come first.
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 1; }));
  auto second = Connect(harness);
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 2; }));
  {
    auto third = Connect(harness);  // upgraded, then told the server is full
    EXPECT_EQ(third->ReadUntilClose(), 1013);
  }
  EXPECT_EQ(harness.host().Records().size(), 2u);
  first->SendBinary("\x1b");
  EXPECT_EQ(first->ReadUntilClose(), 1000);
  // The slot is free once the server saw the connection end (it ends the
  // run's input then).
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r[0].input_ended; }));
  auto again = Connect(harness);
  ASSERT_TRUE(again->SendBinary("x"));
  EXPECT_EQ(again->Read().data, "x");
  EXPECT_EQ(harness.host().Records().size(), 3u);
}

TEST(Tty, ClientThatStopsReadingIsCappedThenDropped) {
  ServerOptions options = TestOptions();
  options.max_pending_output = 64 * 1024;
  ServerHarness harness(options, /*flood_bytes=*/size_t{64} << 20);
  auto client = Connect(harness, /*receive_buffer=*/4096);  // reads nothing yet
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 1 && r[0].flood_refused; }));
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r[0].input_ended; }));
  // What the client can still read ends without a close frame, and what the
  // server took but never sent was at most the cap: that was all it held.
  std::string received;
  EXPECT_EQ(client->ReadUntilClose(&received), 0);
  const FakeHost::Record record = harness.host().Records()[0];
  EXPECT_GT(record.flood_accepted, options.max_pending_output);  // the network did write
  EXPECT_GE(record.flood_accepted, received.size());
  EXPECT_LE(record.flood_accepted - received.size(), options.max_pending_output);
}

TEST(Tty, ClientThatReadsGetsAllOfAnOutputFarBeyondTheCap) {
  ServerHarness harness(TestOptions(), /*flood_bytes=*/size_t{4} << 20);  // 1 MiB cap
  auto client = Connect(harness);
  std::string received;
  while (received.size() < (size_t{4} << 20)) {
    TestClient::Message message = client->Read();
    ASSERT_EQ(message.kind, TestClient::Message::Kind::kData);
    received += message.data;
  }
  EXPECT_EQ(received.size(), size_t{4} << 20);
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r[0].flood_accepted > 0; }));
  EXPECT_FALSE(harness.host().Records()[0].flood_refused);
}

TEST(Tty, IdleConversationEndsAsEscWouldWith1000) {
  ServerOptions options = TestOptions();
  options.idle_timeout = std::chrono::milliseconds(300);
  ServerHarness harness(options);
  auto client = Connect(harness);
  ASSERT_TRUE(client->SendBinary("x"));
  std::string data;
  EXPECT_EQ(client->ReadUntilClose(&data), 1000);
  EXPECT_EQ(data, "xbye\r\n");  // the run's last output came before the close
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r[0].input_ended > 0; }));
  EXPECT_EQ(harness.host().Records()[0].input_ended, 1);  // once, though the client left too
}

// A peer gone without a FIN (here: one that neither reads nor answers) is
// pinged and dropped, its slot freed; a quiet one that answers the pings
// stays, however long it says nothing. Only the pings can end either within
// the test: the write and idle timeouts are the long defaults.
TEST(Tty, PingsFindAVanishedPeerAndLeaveAQuietOneThatAnswers) {
  ServerOptions options = TestOptions();
  options.ping_interval = std::chrono::milliseconds(100);
  options.max_conversations = 2;
  ServerHarness harness(options);
  auto quiet = Connect(harness);
  // The quiet one's run first, so that the records are in this order.
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 1; }));
  RawWsClient silent(harness.port());
  ASSERT_EQ(silent.Upgrade(harness.authority()), 101);
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 2; }));

  int pings = 0;
  const TestClient::Message echo = quiet->QuietThenSend(std::chrono::milliseconds(1500), "still here", pings);
  EXPECT_EQ(echo.kind, TestClient::Message::Kind::kData);
  EXPECT_EQ(echo.data, "still here");
  EXPECT_GE(pings, 3);

  // What the silent peer was sent: pings (a few), then the end of the
  // connection.
  int silent_pings = 0;
  RawWsClient::Received received;
  while ((received = silent.ReadFrame()).kind == RawWsClient::Received::Kind::kFrame &&
         silent_pings < 20) {
    EXPECT_EQ(received.opcode, RawWsClient::kPing);
    ++silent_pings;
  }
  EXPECT_EQ(received.kind, RawWsClient::Received::Kind::kEnded);
  EXPECT_GE(silent_pings, 1);
  // Its run's input ended and its slot is free again: a new visitor gets a
  // conversation beside the quiet one.
  const Records records = harness.host().Records();
  EXPECT_EQ(records[0].input_ended, 0);
  EXPECT_EQ(records[1].input_ended, 1);
  auto next = Connect(harness);
  ASSERT_TRUE(next->SendBinary("n"));
  EXPECT_EQ(next->Read().data, "n");
}

TEST(Tty, ClientGoneEndsTheInput) {
  ServerHarness harness;
  auto client = Connect(harness);
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 1; }));
  client->Abandon();
  EXPECT_TRUE(harness.host().WaitFor([](const Records& r) { return r[0].input_ended == 1; }));
}

TEST(Tty, StopClosesEveryConnectionWith1001AfterTheRunsFinish) {
  ServerHarness harness;
  auto a = Connect(harness);
  auto b = Connect(harness);
  TestClient page(harness.port());  // a kept-alive page connection
  ASSERT_TRUE(page.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_EQ(page.ReadResponse()->result_int(), 200);
  ASSERT_TRUE(a->SendBinary("hi"));
  ASSERT_EQ(a->Read().data, "hi");
  ASSERT_TRUE(harness.host().WaitFor([](const Records& r) { return r.size() == 2; }));

  harness.server().Stop();
  // The runs' last output still goes out, and their close (1000) becomes
  // 1001: b's run closes before the server's own round of 1001 reaches it.
  std::string a_data, b_data;
  EXPECT_EQ(a->ReadUntilClose(&a_data), 1001);
  EXPECT_EQ(a_data, "bye\r\n");
  EXPECT_EQ(b->ReadUntilClose(&b_data), 1001);
  EXPECT_EQ(b_data, "");
  EXPECT_EQ(page.ReadUntilClosed(), "");
  harness.Finish();  // Run returns
  EXPECT_EQ(harness.host().StopAllCalls(), 1);
  // No more connections are taken.
  TestClient late(harness.port());
  EXPECT_EQ(late.Upgrade(harness.authority(), harness.origin()), 0);
}

}  // namespace
}  // namespace tavik::server::testing
