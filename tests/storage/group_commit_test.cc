// Group commit: replacements wait in memory, where reads find them, until
// CommitWrites writes them with one round of syncs; a commit that fails or
// is killed at any step leaves every file old or new (a joint replacement
// all old or all new), and an answer-worthy state only once it returns.
#include "storage/group_commit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "storage/file_error.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using ::tavik::testing::FaultyFileSystem;
using ::tavik::testing::FsOp;
using ::tavik::testing::ReadRawFile;
using ::tavik::testing::RunUntilKilled;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;
using Lines = std::vector<std::string>;

const Lines kFacts = {"f1.TVK", "f2.TVK", "f3.TVK"};

class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRawFile(dir_.path(), "a.TVK", "old a\r\n");
    WriteRawFile(dir_.path(), "b.TVK", "old b\r\n");
    WriteRawFile(dir_.path(), "log.TXT", "");
    for (const std::string& name : kFacts) WriteRawFile(dir_.path(), name, name + "\r\n");
  }
  // Several turns' writes, as a group of conversations makes them: two
  // rewrites of a.TVK, one of b.TVK, a line for the transcript, a fact
  // appended, a fact removal (a joint replacement) and a fact after it.
  void Turns() {
    RewriteFile(data_, "a.TVK", {"a 1"});
    AppendLine(data_, "log.TXT", "turn 1");
    RewriteFile(data_, "a.TVK", {"a 2"});
    RewriteFile(data_, "b.TVK", {"b 1"});
    AppendLinesTogether(data_, {{"f1.TVK", "x"}, {"f2.TVK", "y"}, {"f3.TVK", "z"}});
    ReplaceFilesTogether(data_, {{"f1.TVK", {"x"}}, {"f2.TVK", {"y"}}, {"f3.TVK", {"z"}}});
    AppendLinesTogether(data_, {{"f1.TVK", "p"}, {"f2.TVK", "q"}, {"f3.TVK", "r"}});
    AppendLine(data_, "log.TXT", "turn 2");
  }
  Lines Read(const Lines& names) {
    Lines contents;
    for (const std::string& name : names) contents.push_back(ReadRawFile(dir_.path(), name));
    return contents;
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  DataDir data_ = DataDir::WithGroupCommit(dir_.path(), fs_);
};

TEST_F(GroupCommitTest, WritesWaitInMemoryWhereReadsFindThemUntilTheCommit) {
  RewriteFile(data_, "a.TVK", {"a 1"});
  RewriteFile(data_, "new.TVK", {"made"});
  // The disk is as it was; the directory's readers see the new contents.
  EXPECT_EQ(ReadRawFile(dir_.path(), "a.TVK"), "old a\r\n");
  EXPECT_FALSE(FileExists(DataDir(dir_.path()), "new.TVK"));
  EXPECT_EQ(ReadLines(data_, "a.TVK", 80, ReadStyle::kTestFirst), Lines{"a 1"});
  EXPECT_EQ(ReadContent(data_, "new.TVK")->bytes(), "made\r\n");
  EXPECT_TRUE(FileExists(data_, "new.TVK"));
  EXPECT_TRUE(HasPendingWrites(data_));

  CommitWrites(data_);
  EXPECT_EQ(Read({"a.TVK", "new.TVK"}), (Lines{"a 1\r\n", "made\r\n"}));
  EXPECT_FALSE(HasPendingWrites(data_));
  // Nothing waits: a second commit touches nothing.
  const size_t before = fs_.Count();
  CommitWrites(data_);
  EXPECT_EQ(fs_.Count(), before);
}

TEST_F(GroupCommitTest, ManyTurnsShareOneRoundOfSyncsAndAFileRewrittenOftenIsWrittenOnce) {
  Turns();
  EXPECT_EQ(fs_.Count(FsOp::kSync), 0u);
  EXPECT_EQ(fs_.Count(FsOp::kRename), 0u);
  // The facts as the turns left them, read from memory.
  EXPECT_EQ(ReadLines(data_, "f1.TVK", 80, ReadStyle::kTestFirst), (Lines{"x", "p"}));

  fs_.Revive();
  CommitWrites(data_);
  EXPECT_EQ(Read({"a.TVK", "b.TVK", "log.TXT"}),
            (Lines{"a 2\r\n", "b 1\r\n", "turn 1\r\nturn 2\r\n"}));
  EXPECT_EQ(Read(kFacts), (Lines{"x\r\np\r\n", "y\r\nq\r\n", "z\r\nr\r\n"}));
  // One rename per file, a.TVK once; the joint replacement makes the
  // commit go through the journal: five scratch files, the journal, the
  // directory three times and the appended transcript.
  EXPECT_EQ(fs_.Count(FsOp::kRename), 5u);
  EXPECT_EQ(fs_.Count(FsOp::kSync), 5u + 1u + 3u + 1u);
  const CommitFigures figures = CommitFiguresOf(data_);
  EXPECT_EQ(figures.commits, 1u);
  EXPECT_EQ(figures.replacements, 5u);
  EXPECT_EQ(figures.coalesced, 1u);
}

TEST_F(GroupCommitTest, WithoutAJointReplacementACommitSyncsEachFileOnceAndTheDirectoryOnce) {
  RewriteFile(data_, "a.TVK", {"a 1"});
  RewriteFile(data_, "b.TVK", {"b 1"});
  AppendLinesTogether(data_, {{"f1.TVK", "x"}, {"f2.TVK", "y"}, {"f3.TVK", "z"}});
  AppendLine(data_, "log.TXT", "one");
  fs_.Revive();
  CommitWrites(data_);
  EXPECT_EQ(fs_.Count(FsOp::kSync), 2u + 4u + 1u);
  EXPECT_EQ(fs_.Count(FsOp::kRename), 2u);
}

TEST_F(GroupCommitTest, OperationsOnTheDiskCommitWhatWaitsForTheirFilesFirst) {
  const std::vector<std::pair<const char*, std::function<void(const DataDir&)>>> operations = {
      {"append", [](const DataDir& d) { AppendLine(d, "a.TVK", "more"); }},
      {"rename", [](const DataDir& d) { RenameFile(d, "a.TVK", "c.TVK"); }},
      {"create", [](const DataDir& d) { EXPECT_FALSE(CreateFileIfMissing(d, "a.TVK", "x")); }},
      {"align", [](const DataDir& d) { AlignLineCounts(d, {"a.TVK", "b.TVK"}); }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    WriteRawFile(dir_.path(), "a.TVK", "old a\r\n");
    RewriteFile(data_, "a.TVK", {"new a"});
    operation(data_);
    const std::string now = FileExists(data_, "a.TVK") ? ReadRawFile(dir_.path(), "a.TVK")
                                                       : ReadRawFile(dir_.path(), "c.TVK");
    EXPECT_TRUE(now.starts_with("new a\r\n")) << now;
    ::unlink(data_.PathOf("c.TVK").c_str());
    CommitWrites(data_);
  }
}

TEST_F(GroupCommitTest, AFileMadeAndRemovedBeforeTheCommitNeverReachesTheDisk) {
  // The clock's scratch file: written, read back and removed in one turn.
  fs_.Revive();
  RewriteFile(data_, "temp", {"12:30"});
  EXPECT_EQ(ReadLines(data_, "temp", 80, ReadStyle::kReadFirst, 1), Lines{"12:30"});
  RemoveFile(data_, "temp");
  EXPECT_FALSE(FileExists(data_, "temp"));
  EXPECT_EQ(fs_.Count(FsOp::kOpen) + fs_.Count(FsOp::kWrite), 0u);
  // A file on the disk whose new content waited is removed from the disk.
  RewriteFile(data_, "a.TVK", {"a 1"});
  RemoveFile(data_, "a.TVK");
  EXPECT_FALSE(FileExists(DataDir(dir_.path()), "a.TVK"));
  EXPECT_THROW(RemoveFile(data_, "temp"), FileError);
}

// Each file the turns write, as it is on the disk just before the commit
// and just after it.
struct Outcomes {
  Lines before;
  Lines after;
};

class GroupCommitFaultsTest : public GroupCommitTest {
 protected:
  const Lines names_ = {"a.TVK", "b.TVK", "f1.TVK", "f2.TVK", "f3.TVK", "log.TXT"};

  // Puts the files back as SetUp made them, runs the turns in a fresh
  // directory object (a new process) and returns the files as they stand.
  Lines TurnsAfresh() {
    fs_.Revive();
    SetUp();
    data_ = DataDir::WithGroupCommit(dir_.path(), fs_);
    Turns();
    fs_.Revive();
    return Read(names_);
  }
  // The operations of an undisturbed commit, and its outcomes.
  size_t Reference(Outcomes& outcomes) {
    outcomes.before = TurnsAfresh();
    CommitWrites(data_);
    outcomes.after = Read(names_);
    return fs_.Count();
  }
  // Each file old or new, the fact files all old or all new; returns
  // whether the facts are new.
  bool ExpectOldOrNew(const Outcomes& outcomes, size_t n) {
    const Lines now = Read(names_);
    for (size_t i = 0; i < names_.size(); ++i) {
      EXPECT_TRUE(now[i] == outcomes.before[i] || now[i] == outcomes.after[i])
          << "step " << n << ", " << names_[i] << ": " << now[i];
    }
    const bool new_facts = now[2] == outcomes.after[2];
    for (size_t i = 3; i <= 4; ++i) {
      EXPECT_EQ(now[i] == outcomes.after[i], new_facts) << "step " << n << ", " << names_[i];
    }
    return new_facts;
  }
};

TEST_F(GroupCommitFaultsTest, ACommitFailingAtAnyStepLeavesEachFileOldOrNewAndReadsTheDiskAgain) {
  Outcomes outcomes;
  const size_t steps = Reference(outcomes);
  for (size_t n = 1; n <= steps; ++n) {
    TurnsAfresh();
    fs_.FailAt(n, EIO);
    try {
      CommitWrites(data_);
    } catch (const FileError& e) {
      EXPECT_EQ(e.error_number(), EIO);
    }
    fs_.Revive();
    EXPECT_FALSE(HasPendingWrites(data_));
    // A replacement stopped after its journal is completed by recovery.
    RecoverDataFiles(data_);
    ExpectOldOrNew(outcomes, n);
    // What the directory reads now is what the disk holds.
    const Lines now = Read(names_);
    for (size_t i = 0; i < names_.size(); ++i) {
      EXPECT_EQ(ReadContent(data_, names_[i])->bytes(), now[i]) << "step " << n;
    }
  }
}

TEST_F(GroupCommitFaultsTest, ACommitKilledAtAnyStepLeavesEachFileOldOrNewAfterTheNextStart) {
  Outcomes outcomes;
  const size_t steps = Reference(outcomes);
  size_t old_seen = 0, new_seen = 0;
  for (size_t n = 1; n <= steps; ++n) {
    TurnsAfresh();
    fs_.KillAt(n);
    RunUntilKilled(fs_, [&] { CommitWrites(data_); }, n);
    fs_.Revive();
    // The next start, as the program makes it.
    DataDir next(dir_.path());
    RecoverDataFiles(next);
    AlignLineCounts(next, kFacts);
    (ExpectOldOrNew(outcomes, n) ? new_seen : old_seen) += 1;
  }
  EXPECT_GT(old_seen, 0u);
  EXPECT_GT(new_seen, 0u);
}

}  // namespace
}  // namespace tavik
