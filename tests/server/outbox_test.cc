// The outbox's memory: what waits is kept in chunks that never outgrow
// their size, in order, and a client that stops reading can make it hold
// its cap and no more.
#include "server/net/outbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/net/tty_session.h"

namespace tavik::server {
namespace {

std::string Joined(const Outbox::Chunks& chunks) {
  std::string all;
  for (const std::string& chunk : chunks) all += chunk;
  return all;
}

TEST(Outbox, OutputWaitsInOrderInChunksThatNeverOutgrowTheirSize) {
  constexpr size_t kCap = 200 * 1024;
  Outbox outbox(std::weak_ptr<OutboxOwner>(), kCap);
  std::string sent;
  // Pieces of many sizes: a prompt, a typed character, a redraw, a screen.
  for (size_t n : {5, 1, 1000, 7, 40000, 3, 16384, 16383, 2, 70000}) {
    const std::string piece(n, static_cast<char>('a' + sent.size() % 26));
    ASSERT_TRUE(outbox.SendOutput(piece));
    sent += piece;
  }
  const Outbox::Work work = outbox.TakeWork();
  EXPECT_EQ(work.size, sent.size());
  EXPECT_EQ(Joined(work.bytes), sent);
  for (const std::string& chunk : work.bytes) {
    EXPECT_LE(chunk.capacity(), Outbox::kChunkBytes);
  }
  // Taken: nothing waits, and the write's end frees its share of the cap.
  EXPECT_TRUE(outbox.TakeWork().bytes.empty());
  outbox.Written(work.size);
  EXPECT_TRUE(outbox.SendOutput(std::string(kCap, 'x')));
}

TEST(Outbox, OutputOverTheCapKillsItAndFreesWhatWaited) {
  Outbox outbox(std::weak_ptr<OutboxOwner>(), 1000);
  EXPECT_TRUE(outbox.SendOutput(std::string(600, 'a')));
  EXPECT_TRUE(outbox.TakeWork().size == 600);  // in flight: still counted
  EXPECT_TRUE(outbox.SendOutput(std::string(400, 'b')));
  EXPECT_FALSE(outbox.SendOutput("c"));
  EXPECT_TRUE(outbox.Closing());
  EXPECT_TRUE(outbox.TakeWork().bytes.empty());
  EXPECT_FALSE(outbox.SendOutput("d"));
}

}  // namespace
}  // namespace tavik::server
