// A failing standard output, through a fault-injecting write, on both
// consoles: the reader going away is the quiet end, every other error a
// failure that ends the program with the error's number.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "storage/file_error.h"
#include "platform/plain_console.h"
#include "platform/terminal_console.h"
#include "pty.h"

namespace tavik {
namespace {

using ::tavik::testing::Pty;
using ::tavik::testing::SameMode;

// A write that succeeds `good_writes` times and then fails with `error`.
WriteSome FailingAfter(int good_writes, int error, int fd) {
  return [good_writes, error, fd](const char* data, size_t size) mutable -> ssize_t {
    if (good_writes-- > 0) return ::write(fd, data, size);
    errno = error;
    return -1;
  };
}

struct FailureCase {
  const char* name;
  int error;
  bool quiet;  // the reader went away: no error, the input counts as ended
};

const FailureCase kFailures[] = {
    {"closed pipe", EPIPE, true},
    {"disk full", ENOSPC, false},
    {"input/output error", EIO, false},  // the terminal did not hang up
    {"file too large", EFBIG, false},
    {"quota", EDQUOT, false},
    {"bad descriptor", EBADF, false},
};

// Writes once (fine), then once more (fails): the quiet end or the error.
void ExpectFailureHandled(Console& console, const FailureCase& c) {
  console.Write("fine");
  EXPECT_TRUE(console.OutputOpen());
  if (c.quiet) {
    console.Write("lost");
    EXPECT_FALSE(console.OutputOpen());
    EXPECT_TRUE(console.EditLine(126).escaped) << "the input counts as ended";
    return;
  }
  try {
    console.Write("lost");
    ADD_FAILURE() << "no error thrown";
  } catch (const FileError& error) {
    EXPECT_EQ(error.operation(), "write");
    EXPECT_EQ(error.file(), "standard output");
    EXPECT_EQ(error.error_number(), c.error);
  }
}

TEST(OutputFailureTest, PlainConsole) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* out = std::tmpfile();
    {
      PlainConsole console(fds[0], fileno(out), true, FailingAfter(1, c.error, fileno(out)));
      ASSERT_EQ(::write(fds[1], "typed\n", 6), 6);
      ExpectFailureHandled(console, c);
    }
    std::fclose(out);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

TEST(OutputFailureTest, TerminalConsoleAndTheTerminalIsRestored) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const termios before = pty.Mode();
    {
      TerminalConsole console(pty.slave(), pty.slave(), {}, FailingAfter(1, c.error, pty.slave()));
      pty.Type("typed\r");
      ExpectFailureHandled(console, c);
    }
    EXPECT_TRUE(SameMode(pty.Mode(), before));
  }
}

TEST(OutputFailureTest, AHungUpTerminalIsTheQuietEnd) {
  // Its writes fail with EIO: the terminal went away, which is no failure.
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TerminalConsole console(pty.slave(), pty.slave());
  pty.CloseMaster();
  console.Write("nobody sees this");
  EXPECT_FALSE(console.OutputOpen());
  EXPECT_TRUE(console.EditLine(126).escaped);
}

}  // namespace
}  // namespace tavik
