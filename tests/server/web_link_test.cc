// The web console: the terminal link of a browser connection (keys from a
// queue the network fills, the size from Resize, the end of input, output to
// the connection's sink) and the VT console over it.
#include "server/web_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fake_sink.h"
#include "platform/vt_console.h"

namespace tavik {
namespace {

using ::tavik::testing::FakeSink;
using Read = TerminalLink::ReadResult;
using std::chrono::steady_clock;

struct LinkTest : ::testing::Test {
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  WebLink link{sink};

  Read ReadInto(std::string& bytes, int timeout_ms = 0) { return link.Read(bytes, timeout_ms); }
};

TEST_F(LinkTest, KeysComeInOrderThenTheEndForEver) {
  std::string bytes;
  EXPECT_EQ(ReadInto(bytes), Read::kTimeout);
  link.TakeKeys("an");
  link.TakeKeys("n\r");
  EXPECT_EQ(ReadInto(bytes, -1), Read::kData);
  EXPECT_EQ(bytes, "ann\r");
  EXPECT_EQ(ReadInto(bytes, 1), Read::kTimeout);

  // Keys that came before the end are still read; after it none are taken.
  link.TakeKeys("x");
  link.EndInput();
  link.TakeKeys("late");
  bytes.clear();
  EXPECT_EQ(ReadInto(bytes, -1), Read::kData);
  EXPECT_EQ(bytes, "x");
  EXPECT_EQ(ReadInto(bytes, -1), Read::kEnded);  // a read without limit returns
  EXPECT_EQ(ReadInto(bytes, 1000), Read::kEnded);
  EXPECT_EQ(bytes, "x");
}

TEST_F(LinkTest, TheFirstSizeIsAwaitedBrieflyAndAnyFirstMessageEndsTheWait) {
  const auto soon = [] { return steady_clock::now() + std::chrono::seconds(10); };
  // Told from another thread while waiting; 80 by 25 told counts too.
  std::thread browser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    link.Resize(80, 25);
  });
  EXPECT_TRUE(link.WaitForSize(soon()));
  browser.join();
  EXPECT_FALSE(link.TakeNotices().resized) << "the size did not change";

  auto sink2 = std::make_shared<FakeSink>();
  WebLink keys_first{sink2};
  keys_first.TakeKeys("a");
  EXPECT_FALSE(keys_first.WaitForSize(soon()));  // keys: no size is coming first
  WebLink ended{sink2};
  ended.EndInput();
  EXPECT_FALSE(ended.WaitForSize(soon()));
  WebLink silent{sink2};
  EXPECT_FALSE(silent.WaitForSize(steady_clock::now() + std::chrono::milliseconds(20)));
  EXPECT_EQ(silent.Size(), (TerminalSize{80, 25}));
}

TEST_F(LinkTest, TheSizeIs80By25UntilTheBrowserTellsItAndEachChangeIsNoticedOnce) {
  EXPECT_EQ(link.Size(), (TerminalSize{80, 25}));
  EXPECT_FALSE(link.TakeNotices().resized);
  link.Resize(120, 40);
  std::string bytes;
  EXPECT_EQ(ReadInto(bytes, -1), Read::kWoken);  // a waiting read is woken once
  EXPECT_EQ(ReadInto(bytes), Read::kTimeout);
  EXPECT_EQ(link.Size(), (TerminalSize{120, 40}));
  EXPECT_TRUE(link.TakeNotices().resized);
  EXPECT_FALSE(link.TakeNotices().resized);
  link.Resize(120, 40);  // the same size again is no change
  EXPECT_FALSE(link.TakeNotices().resized);
  EXPECT_EQ(ReadInto(bytes), Read::kTimeout);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(LinkTest, AReadThatWaitsIsWokenByTheNetwork) {
  struct Case {
    const char* what;
    void (*wake)(WebLink&);
    Read result;
  };
  const Case cases[] = {
      {"keys", [](WebLink& l) { l.TakeKeys("k"); }, Read::kData},
      {"a resize", [](WebLink& l) { l.Resize(100, 30); }, Read::kWoken},
      {"the end", [](WebLink& l) { l.EndInput(); }, Read::kEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebLink fresh(sink);
    std::thread network([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c.wake(fresh);
    });
    std::string bytes;
    EXPECT_EQ(fresh.Read(bytes, -1), c.result);
    network.join();
  }
}

// What the console's flush of the type-ahead sees: only keys that came
// before the latest output; the rest were typed at what it showed.
TEST_F(LinkTest, ALookSeesOnlyTheKeysThatCameBeforeTheLatestOutput) {
  std::string bytes;
  link.TakeKeys("typed ahead");
  EXPECT_EQ(ReadInto(bytes), Read::kTimeout) << "no output yet: nothing is older than it";
  EXPECT_EQ(link.Send("ANN> "), TerminalLink::SendResult::kSent);
  link.TakeKeys("hello\r");  // typed once the prompt showed
  EXPECT_EQ(ReadInto(bytes), Read::kData);
  EXPECT_EQ(bytes, "typed ahead");
  EXPECT_EQ(ReadInto(bytes), Read::kTimeout);
  bytes.clear();
  EXPECT_EQ(ReadInto(bytes, -1), Read::kData);
  EXPECT_EQ(bytes, "hello\r");

  link.TakeKeys("x");
  link.EndInput();
  EXPECT_EQ(ReadInto(bytes), Read::kTimeout) << "the end comes after the keys before it";
  bytes.clear();
  EXPECT_EQ(ReadInto(bytes, -1), Read::kData);
  EXPECT_EQ(ReadInto(bytes), Read::kEnded);
}

TEST_F(LinkTest, WaitingKeysAreCapped) {
  link.TakeKeys(std::string(WebLink::kMaxWaitingKeys - 1, 'a'));
  link.TakeKeys("bc");
  link.TakeKeys("d");
  std::string bytes;
  EXPECT_EQ(ReadInto(bytes, -1), Read::kData);
  EXPECT_EQ(bytes.size(), WebLink::kMaxWaitingKeys);
  EXPECT_EQ(bytes.back(), 'b');
  link.TakeKeys("e");  // read keys make room again
  EXPECT_EQ(ReadInto(bytes, -1), Read::kData);
  EXPECT_EQ(bytes.back(), 'e');
}

TEST(WebLink, OutputGoesToTheSinkUntilItRefusesThenTheLinkIsClosedForGood) {
  auto sink = std::make_shared<FakeSink>(/*cap=*/6);
  WebLink link(sink);
  EXPECT_EQ(link.Send("abc"), TerminalLink::SendResult::kSent);
  EXPECT_EQ(link.Send("defg"), TerminalLink::SendResult::kClosed);
  EXPECT_EQ(link.Send("h"), TerminalLink::SendResult::kClosed);
  EXPECT_EQ(sink->Output(), "abc");
  EXPECT_EQ(sink->Sends(), 2) << "a closed link asks the sink no more";
}

TEST_F(LinkTest, ThePauseRunsToItsDeadlineUntilTheInputEnds) {
  EXPECT_TRUE(link.WaitUntil(steady_clock::now() + std::chrono::milliseconds(5)));
  link.EndInput();
  const auto start = steady_clock::now();
  EXPECT_FALSE(link.WaitUntil(start + std::chrono::hours(1)));
  EXPECT_LT(steady_clock::now() - start, std::chrono::minutes(1));
}

// The VT console over the link, as a conversation uses it.
TEST(WebConsole, DrawsForTheBrowsersSizeAndEditsTheKeysItSends) {
  auto sink = std::make_shared<FakeSink>();
  WebLink link(sink);
  VtConsole console(link);
  console.OpenTextWindow();
  EXPECT_NE(sink->Output().find("\x1b[2;25r"), std::string::npos) << "80 by 25 at first";

  link.Resize(100, 40);
  console.WriteTitle("  TAVIK");
  EXPECT_NE(sink->Output().find("\x1b[2;40r"), std::string::npos) << "the window follows";
  EXPECT_EQ(sink->Output().size() - sink->Output().rfind("  TAVIK"), 100u)
      << "the title fills the new width";

  link.TakeKeys("hi\x7fo there\r");
  const EditedLine line = console.EditLine(126);
  EXPECT_EQ(line.text, "ho there");
  EXPECT_FALSE(line.escaped);
  link.TakeKeys("\x1b");  // Esc alone, the first key: the line is escaped
  EXPECT_TRUE(console.EditLine(126).escaped);
  link.TakeKeys("\x1b[Dx\r");  // a cursor key is no Esc
  EXPECT_EQ(console.EditLine(126).text, "x");
  link.EndInput();
  EXPECT_TRUE(console.EditLine(126).escaped);
  EXPECT_EQ(console.LatestKey(), Key::kEsc);
}

}  // namespace
}  // namespace tavik
