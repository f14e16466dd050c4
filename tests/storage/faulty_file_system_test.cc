// The fault wrapper itself: the fault tests of the data files rely on it
// striking exactly where it was told to, and nowhere else.

#include "support/faulty_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "support/fakes.h"

namespace tavik::testing {
namespace {

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  int OpenNew(const std::string& name) {
    return fs_.Open(dir_.path() + "/" + name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  TempDir dir_;
  FaultyFileSystem fs_;
};

TEST_F(FaultyFileSystemTest, TheNthOperationOfAKindFailsWithoutEffect) {
  const int fd = OpenNew("f");
  ASSERT_GE(fd, 0);
  fs_.FailAt(2, ENOSPC, FsOp::kWrite);
  EXPECT_EQ(fs_.Write(fd, "ab", 2), 2);
  EXPECT_EQ(fs_.Sync(fd), 0);  // another kind does not count
  errno = 0;
  EXPECT_EQ(fs_.Write(fd, "cd", 2), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(fs_.Write(fd, "ef", 2), 2);  // the fault strikes once
  EXPECT_EQ(fs_.Close(fd), 0);
  EXPECT_EQ(ReadRawFile(dir_.path(), "f"), "abef");
  EXPECT_EQ(fs_.Count(FsOp::kWrite), 3u);
  EXPECT_EQ(fs_.Count(), 6u);
}

TEST_F(FaultyFileSystemTest, AKillStopsEverythingAfterItAndKeepsWhatWasWritten) {
  const int fd = OpenNew("f");
  fs_.KillAt(2);
  EXPECT_EQ(fs_.Write(fd, "ab", 2), 2);
  EXPECT_THROW(fs_.Write(fd, "cd", 2), SimulatedKill);
  EXPECT_TRUE(fs_.killed());
  EXPECT_THROW(fs_.Write(fd, "ef", 2), SimulatedKill);
  EXPECT_THROW(fs_.Unlink(dir_.path() + "/f"), SimulatedKill);
  EXPECT_EQ(fs_.Close(fd), 0);  // released, as by the end of the process
  EXPECT_EQ(ReadRawFile(dir_.path(), "f"), "ab");
  fs_.Revive();
  EXPECT_FALSE(fs_.killed());
  EXPECT_EQ(fs_.Unlink(dir_.path() + "/f"), 0);
}

TEST_F(FaultyFileSystemTest, AKillAtACloseLetsItHappenAndStopsAtTheNextOperation) {
  const int fd = OpenNew("f");
  fs_.KillAt(1, FsOp::kClose);
  EXPECT_EQ(fs_.Close(fd), 0);  // destructors close too, and must not throw
  EXPECT_TRUE(fs_.killed());
  EXPECT_THROW(fs_.Unlink(dir_.path() + "/f"), SimulatedKill);
}

TEST_F(FaultyFileSystemTest, ShortAndInterruptedWritesStillWriteWhatTheyReport) {
  const int fd = OpenNew("f");
  fs_.LimitWrites(2);
  fs_.InterruptEveryOther(true);
  std::string_view rest = "hello";
  int interrupted = 0;
  while (!rest.empty()) {
    const ssize_t n = fs_.Write(fd, rest.data(), rest.size());
    if (n < 0) {
      EXPECT_EQ(errno, EINTR);
      ++interrupted;
      continue;
    }
    EXPECT_LE(n, 2);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  EXPECT_EQ(interrupted, 3);
  fs_.Close(fd);
  EXPECT_EQ(ReadRawFile(dir_.path(), "f"), "hello");
}

}  // namespace
}  // namespace tavik::testing
