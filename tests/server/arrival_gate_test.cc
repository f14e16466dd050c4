// The server's memory gate with group commit: the passes that queued up
// share one commit, none goes on before its writes are on the disk, a
// failed commit reaches every pass whose writes it lost, and a commit made
// inside a later pass's work lets the waiting ones go on.
#include "server/arrival_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "storage/data_files.h"
#include "storage/file_error.h"
#include "storage/group_commit.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using ::tavik::testing::FaultyFileSystem;
using ::tavik::testing::FsOp;
using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;

constexpr int kPasses = 8;

class GroupGateTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteRawFile(dir_.path(), "log.TXT", ""); }

  // Runs `work(i)` for kPasses threads inside the gate, all of them queued
  // before the first goes in, and `after(i)` right after each one's Leave
  // returned (or `failed(i, error)` when it threw).
  void RunQueued(const std::function<void(int)>& work, const std::function<void(int)>& after,
                 const std::function<void(int, const FileError&)>& failed = nullptr) {
    gate_.Enter();
    std::vector<std::thread> threads;
    for (int i = 0; i < kPasses; ++i) {
      threads.emplace_back([&, i] {
        gate_.Enter();
        work(i);
        try {
          gate_.Leave();
        } catch (const FileError& error) {
          if (failed) failed(i, error);
          return;
        }
        after(i);
      });
      while (gate_.Waiting() != static_cast<uint64_t>(i) + 2) std::this_thread::yield();
    }
    gate_.Leave();
    for (std::thread& thread : threads) thread.join();
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  DataDir data_ = DataDir::WithGroupCommit(dir_.path(), fs_);
  ArrivalGate gate_{&data_};
};

TEST_F(GroupGateTest, PassesQueuedTogetherShareOneCommitAndGoOnOnlyOnceTheirWritesAreOnTheDisk) {
  std::vector<std::string> lines;  // the rewritten file's lines so far, under the gate
  std::atomic<int> not_on_disk{0};
  RunQueued(
      [&](int i) {
        lines.push_back("line " + std::to_string(i));
        RewriteFile(data_, "sr.TVK", lines);
        AppendLine(data_, "log.TXT", "turn " + std::to_string(i));
      },
      [&](int i) {
        const std::string mine = "line " + std::to_string(i) + "\r\n";
        if (ReadRawFile(dir_.path(), "sr.TVK").find(mine) == std::string::npos) ++not_on_disk;
        if (ReadRawFile(dir_.path(), "log.TXT").find("turn " + std::to_string(i)) ==
            std::string::npos) {
          ++not_on_disk;
        }
      });
  EXPECT_EQ(not_on_disk, 0);
  const ArrivalGate::Figures figures = gate_.TakeFigures();
  EXPECT_EQ(figures.passes, kPasses + 1u);
  EXPECT_EQ(figures.commits, 1u);
  EXPECT_EQ(figures.largest_group, static_cast<uint64_t>(kPasses));
  EXPECT_EQ(figures.most_ahead, static_cast<uint64_t>(kPasses));
  // One rewrite of sr.TVK, a sync of the log and of the directory, for all.
  EXPECT_EQ(fs_.Count(FsOp::kSync), 3u);
  EXPECT_EQ(fs_.Count(FsOp::kRename), 1u);
  EXPECT_EQ(figures.storage.commits, 1u);
  EXPECT_EQ(figures.storage.coalesced, static_cast<uint64_t>(kPasses) - 1);
  EXPECT_FALSE(HasPendingWrites(data_));
  // Taking the figures starts them again.
  EXPECT_EQ(gate_.TakeFigures().passes, 0u);
}

TEST_F(GroupGateTest, AFailedCommitIsThrownToEveryPassWhoseWritesItLost) {
  fs_.FailAt(1, EIO, FsOp::kSync);
  std::atomic<int> went_on{0};
  std::atomic<int> told{0};
  RunQueued([&](int i) { RewriteFile(data_, "f" + std::to_string(i) + ".TVK", {"x"}); },
            [&](int) { ++went_on; },
            [&](int, const FileError& error) {
              if (error.error_number() == EIO) ++told;
            });
  EXPECT_EQ(went_on, 0);
  EXPECT_EQ(told, kPasses);
  // The next pass starts afresh.
  fs_.Revive();
  gate_.Enter();
  RewriteFile(data_, "g.TVK", {"y"});
  gate_.Leave();
  EXPECT_EQ(ReadRawFile(dir_.path(), "g.TVK"), "y\r\n");
}

TEST_F(GroupGateTest, ACommitMadeInsideALaterPassLetsTheWaitingOnesGoOn) {
  // Each pass but the last rewrites a file; the last renames them all,
  // which commits them first, and leaves nothing waiting.
  std::atomic<int> went_on{0};
  RunQueued(
      [&](int i) {
        if (i < kPasses - 1) {
          RewriteFile(data_, "f" + std::to_string(i) + ".TVK", {std::to_string(i)});
          return;
        }
        for (int k = 0; k < kPasses - 1; ++k) {
          RenameFile(data_, "f" + std::to_string(k) + ".TVK", "g" + std::to_string(k) + ".TVK");
        }
      },
      [&](int) { ++went_on; });
  EXPECT_EQ(went_on, kPasses);
  EXPECT_EQ(ReadRawFile(dir_.path(), "g3.TVK"), "3\r\n");
  const ArrivalGate::Figures figures = gate_.TakeFigures();
  EXPECT_EQ(figures.commits, 0u);
  EXPECT_EQ(figures.storage.commits, 1u);  // the storage made the one commit
}

TEST(ArrivalGateWithoutGroupCommit, LeavesAtOnceAndWritesAsTheTerminalDoes) {
  TempDir dir;
  const DataDir data(dir.path());
  ArrivalGate gate(&data);
  gate.Enter();
  RewriteFile(data, "a.TVK", {"now"});
  EXPECT_EQ(ReadRawFile(dir.path(), "a.TVK"), "now\r\n");
  gate.Leave();
  EXPECT_EQ(gate.TakeFigures().commits, 0u);
}

}  // namespace
}  // namespace tavik
