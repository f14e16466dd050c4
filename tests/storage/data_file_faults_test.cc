// The data-file module under injected faults: every step of a rewrite, a
// joint append and a joint replacement failing or killed in turn.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/data_files.h"
#include "storage/file_error.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using ::tavik::testing::FaultyFileSystem;
using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;
using Lines = std::vector<std::string>;

// Faults injected through the wrapper, at every step of an operation in turn.
class DataFileFaultsTest : public ::testing::Test {
 protected:
  // How many file-system operations `operation` makes when nothing fails.
  size_t CountOperations(const std::function<void()>& setup,
                         const std::function<void()>& operation) {
    setup();
    fs_.Revive();
    operation();
    const size_t count = fs_.Count();
    fs_.Revive();
    return count;
  }
  // Journal and scratch files in the data directory and in shared/.
  std::vector<std::string> ScratchFiles() {
    std::vector<std::string> scratch;
    for (const std::string& dir : {std::string(), std::string("shared/")}) {
      std::vector<std::string> names;
      PosixFileSystem().ListDirectory(dir_.path() + "/" + dir, names);
      for (const std::string& name : names) {
        if (name.starts_with(".tavik")) scratch.push_back(dir + name);
      }
    }
    return scratch;
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  DataDir data_{dir_.path(), fs_};
};

TEST_F(DataFileFaultsTest, ARewriteFailingAtAnyStepKeepsTheOldContentAndReportsTheFile) {
  // Each try starts as a new run does, with nothing in the cache, so that
  // every try takes the same steps.
  const auto setup = [&] {
    WriteRawFile(dir_.path(), "f.TVK", "old\r\n");
    data_ = DataDir(dir_.path(), fs_);
  };
  const auto rewrite = [&] { RewriteFile(data_, "f.TVK", {"new", "content"}); };
  const size_t steps = CountOperations(setup, rewrite);
  ASSERT_GT(steps, 3u);
  size_t errors = 0;
  for (size_t n = 1; n <= steps; ++n) {
    for (int error : {EIO, ENOSPC}) {
      setup();
      fs_.FailAt(n, error);
      std::string expected = "new\r\ncontent\r\n";  // a failure that does not matter
      try {
        rewrite();
      } catch (const FileError& e) {
        EXPECT_EQ(e.error_number(), error) << fs_.Log()[n - 1];
        EXPECT_EQ(e.file(), "f.TVK") << fs_.Log()[n - 1];
        expected = "old\r\n";
        ++errors;
      }
      EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), expected) << fs_.Log()[n - 1];
      EXPECT_EQ(ScratchFiles(), Lines{}) << fs_.Log()[n - 1];
      fs_.Revive();
    }
  }
  EXPECT_GE(errors, 2 * (steps - 1));
}

// A reopen after a rotation (the file renamed away, a new one made by the
// reopen) failing at any step: either the line is in the new file, or the
// error names the file and the line is in neither file. (A scratch file a
// failed creation could not remove is the next start's to remove.)
TEST_F(DataFileFaultsTest, AReopenFailingAtAnyStepWritesTheLineWholeOrReportsTheFile) {
  std::optional<AppendFile> log;
  const auto setup = [&] {
    WriteRawFile(dir_.path(), "log.1", "");
    log.emplace(data_, "log.1");  // the file as it was opened before the rotation
    ASSERT_EQ(::rename(data_.PathOf("log.1").c_str(), data_.PathOf("old").c_str()), 0);
    data_.AskAppendsToReopen();
  };
  // An AppendFile opens by its name: here the reopen looks for "log.1".
  const auto reopen_and_write = [&] { log->WriteLine("line"); };
  // The steps are counted from the setup's first, whose open file a
  // Revive between them would close.
  fs_.Revive();
  setup();
  const size_t setup_steps = fs_.Count();
  reopen_and_write();
  const size_t steps = fs_.Count();
  log.reset();
  ASSERT_GT(steps, setup_steps + 3);
  size_t errors = 0;
  for (size_t n = setup_steps + 1; n <= steps; ++n) {
    fs_.Revive();
    setup();
    fs_.FailAt(n, EIO);
    bool failed = false;
    try {
      reopen_and_write();
    } catch (const FileError& e) {
      EXPECT_EQ(e.error_number(), EIO) << fs_.Log()[n - 1];
      EXPECT_EQ(e.file(), "log.1") << fs_.Log()[n - 1];
      failed = true;
      ++errors;
    }
    const std::string step = fs_.Log()[n - 1];
    log.reset();
    EXPECT_EQ(ReadRawFile(dir_.path(), "old"), "") << step;
    if (failed) {
      std::string now;
      if (FileExists(data_, "log.1")) now = ReadRawFile(dir_.path(), "log.1");
      EXPECT_EQ(now, "") << step;
    } else {
      EXPECT_EQ(ReadRawFile(dir_.path(), "log.1"), "line\r\n") << step;
    }
    ::unlink(data_.PathOf(ScratchNameFor("log.1")).c_str());
    ::unlink(data_.PathOf("log.1").c_str());
    ::unlink(data_.PathOf("old").c_str());
  }
  EXPECT_GE(errors, (steps - setup_steps) / 2);
}

TEST_F(DataFileFaultsTest, AFailedWriteOrSyncIsReportedAsSuch) {
  for (const auto& [kind, op] :
       {std::pair{testing::FsOp::kWrite, "write"}, std::pair{testing::FsOp::kSync, "sync"}}) {
    WriteRawFile(dir_.path(), "f.TVK", "old\r\n");
    fs_.FailAt(1, EIO, kind);
    try {
      RewriteFile(data_, "f.TVK", {"new"});
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.operation(), op);
      EXPECT_EQ(e.file(), "f.TVK");
    }
    fs_.Revive();
  }
}

// A failed sync names the directory by its absolute path, also when the
// data directory is "." (as in the program) or relative.
TEST_F(DataFileFaultsTest, AFailedSyncOfTheDirectoryNamesIt) {
  char started_in[4096];
  ASSERT_NE(::getcwd(started_in, sizeof started_in), nullptr);
  ASSERT_EQ(::mkdir((dir_.path() + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  for (const auto& [path, named] : {std::pair{std::string("."), dir_.path()},
                                    std::pair{std::string("sub/"), dir_.path() + "/sub"},
                                    std::pair{dir_.path(), dir_.path()}}) {
    fs_.FailAt(1, EIO, testing::FsOp::kSync);
    try {
      SyncDataDir(DataDir(path, fs_));
      ADD_FAILURE() << path << ": no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.operation(), "sync") << path;
      EXPECT_EQ(e.file(), named) << path;
      EXPECT_EQ(e.error_number(), EIO) << path;
    }
  }
  ASSERT_EQ(::chdir(started_in), 0);
}

TEST_F(DataFileFaultsTest, TheDirectoryIsSyncedBeforeTheFirstRenameAndAtTheEnd) {
  for (const char* name : {"f1.TVK", "f2.TVK"}) WriteRawFile(dir_.path(), name, "");
  ReplaceFilesTogether(data_, {{"f1.TVK", {"a"}}, {"f2.TVK", {"b"}}});
  // The journal is written and synced, then the directory synced, then the
  // first rename comes.
  const Lines& log = fs_.Log();
  size_t journal = 0, directory_sync = 0, first_rename = 0;
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i] == "open " + data_.PathOf(".tavik-journal") && log[i + 1].starts_with("write")) {
      journal = i;
    }
    if (journal != 0 && directory_sync == 0 && log[i] == "open " + dir_.path() &&
        log[i + 1] == "sync ") {
      directory_sync = i;
    }
    if (first_rename == 0 && log[i].starts_with("rename ")) first_rename = i;
  }
  EXPECT_GT(journal, 0u);
  EXPECT_GT(directory_sync, journal);
  EXPECT_GT(first_rename, directory_sync);

  fs_.Revive();
  SyncDataDir(data_);
  EXPECT_EQ(fs_.Log(), (Lines{"open " + dir_.path(), "sync ", "close "}));
}

TEST_F(DataFileFaultsTest, ARewriteKilledAtAnyStepLeavesTheOldOrTheNewContentAndNoScratch) {
  const auto setup = [&] { WriteRawFile(dir_.path(), "f.TVK", "old\r\n"); };
  const auto rewrite = [&] { RewriteFile(data_, "f.TVK", {"new"}); };
  const size_t steps = CountOperations(setup, rewrite);
  for (size_t n = 1; n <= steps; ++n) {
    setup();
    fs_.KillAt(n);
    RunUntilKilled(
        fs_, [&] { rewrite(); }, n);
    fs_.Revive();
    RecoverDataFiles(data_);
    const std::string content = ReadRawFile(dir_.path(), "f.TVK");
    EXPECT_TRUE(content == "old\r\n" || content == "new\r\n") << n << ": " << content;
    EXPECT_EQ(ScratchFiles(), Lines{}) << n;
  }
}

// The starting facts and the outcomes allowed after an interrupted joint
// append or replacement plus recovery.
const Lines kOldFacts = {"a\r\nb\r\n", "x\r\ny\r\n", "A\r\nB\r\n"};
const Lines kAppended = {"a\r\nb\r\nsky \r\n", "x\r\ny\r\nblue \r\n", "A\r\nB\r\nAnn\r\n"};
const Lines kReplaced = {"b\r\n", "y\r\n", "B\r\n"};
const Lines kThreeNames = {"f1.TVK", "f2.TVK", "f3.TVK"};

class JointUpdateFaultsTest : public DataFileFaultsTest {
 protected:
  void SetUp() override {
    // Short writes, so that a kill can also fall between the parts of one
    // line or of the journal.
    fs_.LimitWrites(4);
  }
  // The old files, as a new run finds them: with nothing in its cache.
  void WriteOld() {
    data_ = DataDir(dir_.path(), fs_);
    for (size_t i = 0; i < 3; ++i) WriteRawFile(dir_.path(), kThreeNames[i], kOldFacts[i]);
    if (linked_) {
      // f2.TVK is a link to a file in another directory.
      ::mkdir(data_.PathOf("shared").c_str(), 0755);
      WriteRawFile(dir_.path(), "shared/f2.TVK", kOldFacts[1]);
      ::unlink(data_.PathOf("f2.TVK").c_str());
      EXPECT_EQ(::symlink("shared/f2.TVK", data_.PathOf("f2.TVK").c_str()), 0);
    }
  }
  Lines ReadThree() {
    Lines contents;
    for (const std::string& name : kThreeNames) {
      contents.push_back(ReadRawFile(dir_.path(), name));
    }
    return contents;
  }
  void Append() {
    AppendLinesTogether(data_, {{"f1.TVK", "sky "}, {"f2.TVK", "blue "}, {"f3.TVK", "Ann"}});
  }
  void Replace() {
    ReplaceFilesTogether(data_, {{"f1.TVK", {"b"}}, {"f2.TVK", {"y"}}, {"f3.TVK", {"B"}}});
  }
  // What the program does when it starts.
  void Restart() {
    fs_.Revive();
    fs_.LimitWrites(4);
    RecoverDataFiles(data_);
    AlignLineCounts(data_, kThreeNames);
  }
  std::string Step(size_t n) const { return n <= fs_.Log().size() ? fs_.Log()[n - 1] : "?"; }

  // Kills `operation` at each of its steps in turn, from the old files, and
  // runs the next start: the files must then be as before or as `done`.
  // `also` checks what else must hold after each start. Returns how often
  // the files were found as before and as done.
  std::pair<size_t, size_t> KillAtEveryStep(
      const std::function<void()>& operation, const Lines& done,
      const std::function<void(const std::string& step)>& also = nullptr) {
    const size_t steps = CountOperations([&] { WriteOld(); }, operation);
    size_t old_seen = 0, done_seen = 0;
    for (size_t n = 1; n <= steps; ++n) {
      WriteOld();
      fs_.KillAt(n);
      RunUntilKilled(fs_, operation, n);
      const std::string step = Step(n);
      Restart();
      const Lines after = ReadThree();
      EXPECT_TRUE(after == kOldFacts || after == done)
          << step << ": " << after[0] << "|" << after[1] << "|" << after[2];
      old_seen += after == kOldFacts;
      done_seen += after == done;
      if (also) also(step);
    }
    return {old_seen, done_seen};
  }

  void KillAtEveryStepOfAReplacement();

  bool linked_ = false;
};

TEST_F(JointUpdateFaultsTest, AnAppendKilledAtAnyStepIsUndoneAtTheNextStart) {
  const auto [undone, kept] = KillAtEveryStep([&] { Append(); }, kAppended);
  EXPECT_GT(undone, 0u);
  EXPECT_GT(kept, 0u);  // killed while closing, after the last write
}

TEST_F(JointUpdateFaultsTest, AnAppendKilledAtAnyStepIsAlignedByTheNextAppend) {
  const size_t steps = CountOperations([&] { WriteOld(); }, [&] { Append(); });
  for (size_t n = 1; n <= steps; ++n) {
    WriteOld();
    fs_.KillAt(n);
    RunUntilKilled(
        fs_, [&] { Append(); }, n);
    const std::string step = Step(n);
    fs_.Revive();
    AppendLinesTogether(data_, {{"f1.TVK", "c"}, {"f2.TVK", "z"}, {"f3.TVK", "C"}});
    const Lines after = ReadThree();
    const Lines one = {kOldFacts[0] + "c\r\n", kOldFacts[1] + "z\r\n", kOldFacts[2] + "C\r\n"};
    const Lines two = {kAppended[0] + "c\r\n", kAppended[1] + "z\r\n", kAppended[2] + "C\r\n"};
    EXPECT_TRUE(after == one || after == two)
        << step << ": " << after[0] << "|" << after[1] << "|" << after[2];
  }
}

TEST_F(JointUpdateFaultsTest, AnAppendFailingAtAnyStepLeavesTheFilesAsTheyWere) {
  const size_t steps = CountOperations([&] { WriteOld(); }, [&] { Append(); });
  for (size_t n = 1; n <= steps; ++n) {
    WriteOld();
    fs_.FailAt(n, ENOSPC);
    try {
      Append();
      // Only a failing close comes after the last write; the append is whole.
      EXPECT_EQ(ReadThree(), kAppended) << Step(n);
    } catch (const FileError& e) {
      EXPECT_EQ(e.error_number(), ENOSPC);
      const Lines after = ReadThree();
      EXPECT_TRUE(after == kOldFacts || (e.operation() == "close" && after == kAppended))
          << Step(n) << ": " << after[0] << "|" << after[1] << "|" << after[2];
    }
    fs_.Revive();
    fs_.LimitWrites(4);
  }
}

TEST_F(JointUpdateFaultsTest, AReplacementKilledAtAnyStepIsAllOldOrAllNewAfterRecovery) {
  for (const bool linked : {false, true}) {
    linked_ = linked;
    SCOPED_TRACE(linked ? "f2.TVK a link" : "plain files");
    KillAtEveryStepOfAReplacement();
  }
}

void JointUpdateFaultsTest::KillAtEveryStepOfAReplacement() {
  const auto [old_seen, new_seen] =
      KillAtEveryStep([&] { Replace(); }, kReplaced,
                      [&](const std::string& step) {
                        EXPECT_EQ(ScratchFiles(), Lines{}) << step;
                        if (linked_) {
                          struct stat info;
                          ASSERT_EQ(::lstat(data_.PathOf("f2.TVK").c_str(), &info), 0);
                          EXPECT_TRUE(S_ISLNK(info.st_mode)) << step;
                        }
                      });
  EXPECT_GT(old_seen, 0u);
  EXPECT_GT(new_seen, 0u);
}

TEST_F(JointUpdateFaultsTest, AReplacementFailingAtAnyStepIsAllOldOrAllNew) {
  const size_t steps = CountOperations([&] { WriteOld(); }, [&] { Replace(); });
  for (size_t n = 1; n <= steps; ++n) {
    WriteOld();
    fs_.FailAt(n, EIO);
    Lines expected = kReplaced;
    try {
      Replace();
    } catch (const FileError& e) {
      EXPECT_EQ(e.error_number(), EIO);
      // Failed before any file was replaced: the files are old and nothing is
      // left over. Failed later: the journal completes it at the next start.
      if (ReadThree() == kOldFacts) {
        expected = kOldFacts;
        EXPECT_EQ(ScratchFiles(), Lines{}) << Step(n);
      }
    }
    const std::string step = Step(n);
    Restart();
    EXPECT_EQ(ReadThree(), expected) << step;
    EXPECT_EQ(ScratchFiles(), Lines{}) << step;
  }
}

}  // namespace
}  // namespace tavik
