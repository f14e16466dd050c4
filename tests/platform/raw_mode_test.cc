/*
 * Checks which flags and control characters MakeRawMode changes in a set of line settings, and
 * that RawMode stays out of raw mode on a pipe.
 */
#include "platform/raw_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tavik {
namespace {

TEST(RawModeTest, ReadsKeysOneByOneAndKeepsSignals) {
  termios cooked{};
  cooked.c_lflag = ECHO | ECHOE | ICANON | ISIG | IEXTEN;
  cooked.c_iflag = ICRNL | IXON | IUTF8 | BRKINT;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS8 | CREAD;
  // VMIN and VTIME start at values other than the 1 and 0 expected below, so settings passed
  // through unchanged would fail.
  cooked.c_cc[VMIN] = 0;
  cooked.c_cc[VTIME] = 5;
  cooked.c_cc[VINTR] = 3;

  const termios raw = MakeRawMode(cooked);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_NE(raw.c_iflag & IUTF8, 0u);
  EXPECT_EQ(raw.c_oflag, cooked.c_oflag);
  EXPECT_EQ(raw.c_cflag, cooked.c_cflag);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(raw.c_cc[VINTR], 3);
}

TEST(RawModeTest, DoesNothingOnANonTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // The inner block destroys mode while the pipe is still open.
    RawMode mode(fds[0]);
    EXPECT_FALSE(mode.in_raw_mode());
    mode.Enter();
    EXPECT_FALSE(mode.in_raw_mode());
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tavik
