/*
 * Checks that a whole buffer gets written although the underlying write may take only part of it,
 * be interrupted or fail. The first test drives WriteAllWith with a scripted write and compares
 * both the returned error number, 0 for success, and the bytes that got through; the second sends
 * bytes through a real pipe.
 */
#include "storage/write_all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace tavik {
namespace {

// A write(2) stand-in that plays back scripted results: a positive value
// takes at most that many bytes, a negative one fails with -value as errno.
struct ScriptedWrite {
  std::vector<int> results;
  size_t next = 0;
  std::string written;

  ssize_t operator()(const char* data, size_t size) {
    // Once the script is used up, a call takes all it is offered: after 1, 2 and 3 bytes, the
    // fourth call takes the remaining 5 of 11.
    const int result = next < results.size() ? results[next++] : static_cast<int>(size);
    if (result < 0) {
      errno = -result;
      return -1;
    }
    const size_t n = std::min(size, static_cast<size_t>(result));
    written.append(data, n);
    return static_cast<ssize_t>(n);
  }
};

TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesAndStopsAtAnError) {
  struct Case {
    const char* what;
    std::vector<int> results;
    int error;
    std::string written;
  };
  // In the last case a write returns 0 without an error; it must end as EIO, since trying again
  // could go on forever.
  const Case cases[] = {
      {"at once", {}, 0, "hello world"},
      {"short writes", {1, 2, 3}, 0, "hello world"},
      {"interrupted", {-EINTR, 4, -EINTR, -EINTR}, 0, "hello world"},
      {"full after a part", {5, -ENOSPC}, ENOSPC, "hello"},
      {"an error at once", {-EIO}, EIO, ""},
      {"nothing written and no error", {3, 0}, EIO, "hel"},
  };
  for (const Case& c : cases) {
    ScriptedWrite write{c.results, 0, ""};
    EXPECT_EQ(WriteAllWith(write, "hello world", 11), c.error) << c.what;
    EXPECT_EQ(write.written, c.written) << c.what;
  }
}

TEST(WriteAll, WritesToADescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(WriteAll(fds[1], "abc", 3), 0);
  char buffer[4] = {};
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  ::close(fds[0]);
  ::close(fds[1]);
  // Nothing may open a descriptor between the close and this call, or the number could be in use
  // again and the write would succeed.
  EXPECT_EQ(WriteAll(fds[1], "abc", 3), EBADF);
}

}  // namespace
}  // namespace tavik
