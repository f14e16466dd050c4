/*
 * Tests the line-based data files in normal use and under injected faults. The contract tests run
 * over three file systems, so short and interrupted calls must stay invisible to callers. The
 * fault tests count the file-system calls of an operation, then repeat it with an error or a kill
 * at each step in turn and compare the files with the outcomes allowed. Test content is written
 * and read past the module, and it is set up anew for each round because a fault can leave files
 * half changed.
 */
#include "common/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using ::tavik::testing::FaultyFileSystem;
using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;
using Lines = std::vector<std::string>;

// The file systems the module's contract is run over: the real one; the
// fault wrapper with no fault armed, which must pass everything through
// unchanged; and the wrapper that writes at most 3 bytes per call and
// interrupts every other read and write, which the module must hide.
enum class Fs { kReal, kWrapper, kShortAndInterrupted };

std::unique_ptr<FileSystem> MakeFs(Fs kind) {
  // Null stands for the real file system; the fixture then passes PosixFileSystem() to its
  // DataDir.
  if (kind == Fs::kReal) return nullptr;
  auto wrapper = std::make_unique<FaultyFileSystem>();
  if (kind == Fs::kShortAndInterrupted) {
    wrapper->LimitWrites(3);
    wrapper->InterruptEveryOther(true);
  }
  return wrapper;
}

std::string FsName(const ::testing::TestParamInfo<Fs>& info) {
  switch (info.param) {
    case Fs::kReal:
      return "Real";
    case Fs::kWrapper:
      return "Wrapper";
    case Fs::kShortAndInterrupted:
      return "ShortAndInterrupted";
  }
  return "?";
}

class DataFilesTest : public ::testing::TestWithParam<Fs> {
 protected:
  Lines Read(std::string_view content, ReadStyle style, size_t max_bytes = 255,
             size_t max_lines = kAllLines) {
    WriteRawFile(dir_.path(), "f.TVK", content);
    return ReadLines(data_, "f.TVK", max_bytes, style, max_lines);
  }
  // Returns 0 when nothing was thrown, and leaves op as it was. Exceptions other than FileError
  // pass through and fail the test.
  int ErrnoOf(const std::function<void()>& operation, std::string* op = nullptr) {
    try {
      operation();
    } catch (const FileError& e) {
      if (op) *op = e.operation();
      return e.error_number();
    }
    return 0;
  }

  // The three fact-like files f1, f2, f3.
  void WriteThree(const Lines& contents) {
    for (size_t i = 0; i < 3; ++i) WriteRawFile(dir_.path(), kThree[i], contents[i]);
  }
  Lines ReadThree() {
    Lines contents;
    for (const std::string& name : kThree) contents.push_back(ReadRawFile(dir_.path(), name));
    return contents;
  }
  const Lines kThree = {"f1.TVK", "f2.TVK", "f3.TVK"};

  TempDir dir_;
  // The order of these members matters: data_ uses both dir_ and fs_ in its initializer, and
  // members are initialized in the order of their declaration.
  std::unique_ptr<FileSystem> fs_ = MakeFs(GetParam());
  DataDir data_{dir_.path(), fs_ ? *fs_ : PosixFileSystem()};
};

INSTANTIATE_TEST_SUITE_P(FileSystems, DataFilesTest,
                         ::testing::Values(Fs::kReal, Fs::kWrapper, Fs::kShortAndInterrupted),
                         FsName);

TEST_P(DataFilesTest, TheTwoReadingStyles) {
  struct Case {
    const char* content;
    Lines test_first, read_first;
  };
  // The two styles differ only for the empty file, which is no line to one and a single empty line
  // to the other. A last line without a line end still counts, and a CR that no LF follows stays
  // in the text.
  const Case cases[] = {
      {"", {}, {""}},
      {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
      {"a\nb\n", {"a", "b"}, {"a", "b"}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},
      {"\r\n", {""}, {""}},
      {"a\r\n\r\nb\n", {"a", "", "b"}, {"a", "", "b"}},
      {"x\ry\r\n", {"x\ry"}, {"x\ry"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.content, ReadStyle::kTestFirst), c.test_first) << c.content;
    EXPECT_EQ(Read(c.content, ReadStyle::kReadFirst), c.read_first) << c.content;
  }
}

TEST_P(DataFilesTest, LongLinesAreCutAndTheirRestSkipped) {
  EXPECT_EQ(Read("abcdefghij\r\nk\r\n", ReadStyle::kTestFirst, 4), (Lines{"abcd", "k"}));
  // The fourth byte is the first half of a two-byte character, so the cut moves back to three
  // bytes and leaves no broken UTF-8.
  EXPECT_EQ(Read("abc\xC3\xA9z\nq", ReadStyle::kTestFirst, 4), (Lines{"abc", "q"}));
  EXPECT_EQ(Read("1\n2\n3\n4\n", ReadStyle::kTestFirst, 255, 2), (Lines{"1", "2"}));
}

TEST_P(DataFilesTest, RewriteWritesCrLfLines) {
  RewriteFile(data_, "f.TVK", {"one", "", "three"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "one\r\n\r\nthree\r\n");
  // No lines give a file of zero bytes, whereas one empty line would give a CR LF.
  RewriteFile(data_, "f.TVK", {});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "");
}

TEST_P(DataFilesTest, AFailedRewriteKeepsTheOldContent) {
  WriteRawFile(dir_.path(), "f.TVK", "old\r\n");
  // A directory where the scratch file must go makes the write fail.
  ASSERT_EQ(::mkdir(data_.PathOf(ScratchNameFor("f.TVK")).c_str(), 0755), 0);
  std::string op;
  EXPECT_NE(ErrnoOf([&] { RewriteFile(data_, "f.TVK", {"new"}); }, &op), 0);
  // The failing step is the opening of the scratch file, so the real file has not been touched
  // yet.
  EXPECT_EQ(op, "open");
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "old\r\n");
}

TEST_P(DataFilesTest, LeftoverScratchFilesAreRemoved) {
  WriteRawFile(dir_.path(), ScratchNameFor("nouns.TVK"), "half");
  WriteRawFile(dir_.path(), "nouns.TVK", "dog\r\n");
  RecoverDataFiles(data_);
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("nouns.TVK")));
  EXPECT_TRUE(FileExists(data_, "nouns.TVK"));
}

TEST_P(DataFilesTest, AppendNeverGluesLines) {
  WriteRawFile(dir_.path(), "log", "no line end");
  // The unfinished line is closed with CR LF before "next" is added. The second call finds a
  // closed line and adds only its own.
  AppendLine(data_, "log", "next");
  AppendLine(data_, "log", "last");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log"), "no line end\r\nnext\r\nlast\r\n");
  WriteRawFile(dir_.path(), "empty", "");
  // An empty file has no open line, so nothing goes in front of the first one.
  AppendLine(data_, "empty", "first");
  EXPECT_EQ(ReadRawFile(dir_.path(), "empty"), "first\r\n");
}

TEST_P(DataFilesTest, FailuresCarryOperationFileAndErrno) {
  std::string op;
  EXPECT_EQ(ErrnoOf([&] { LineReader r(data_, "missing.TVK"); }, &op), ENOENT);
  EXPECT_EQ(op, "open");
  // Appending does not create the file; a missing one is an error.
  EXPECT_EQ(ErrnoOf([&] { AppendLine(data_, "missing.TVK", "x"); }, &op), ENOENT);
  EXPECT_EQ(op, "open");
  ASSERT_EQ(::mkdir(data_.PathOf("adir").c_str(), 0755), 0);
  // A directory can be opened for reading, and only the read fails. The error comes from the
  // constructor, so LineReader already reads while it is being built.
  EXPECT_EQ(ErrnoOf([&] { LineReader r(data_, "adir"); }, &op), EISDIR);
  EXPECT_EQ(op, "read");
  try {
    LineReader r(data_, "missing.TVK");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.file(), "missing.TVK");
  }
}

TEST_P(DataFilesTest, CreateIfMissingNeverOverwrites) {
  EXPECT_TRUE(CreateFileIfMissing(data_, "new.TVK", "a\r\n"));
  // The result tells whether the file was created, and the second content is discarded.
  EXPECT_FALSE(CreateFileIfMissing(data_, "new.TVK", "b\r\n"));
  EXPECT_EQ(ReadRawFile(dir_.path(), "new.TVK"), "a\r\n");
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("new.TVK")));
}

TEST_P(DataFilesTest, AlignmentCutsWhatAnInterruptedAppendLeaves) {
  struct Case {
    const char* what;
    Lines before, after;
  };
  // Complete lines are what count. With 2, 1 and 1 of them and an open "y" in the second file, all
  // three are cut to one line. Counts of 3, 1 and 0 cannot come from a single interrupted append,
  // so those files stay as they are. So do files that are level and each end in an open line.
  const Case cases[] = {
      {"in line", {"a\r\n", "x\r\n", "A\r\n"}, {"a\r\n", "x\r\n", "A\r\n"}},
      {"empty", {"", "", ""}, {"", "", ""}},
      {"LF alone ends a line", {"a\n", "x\r\n", "A\n"}, {"a\n", "x\r\n", "A\n"}},
      {"stopped after the first file",
       {"a\r\nb\r\n", "x\r\n", "A\r\n"},
       {"a\r\n", "x\r\n", "A\r\n"}},
      {"stopped after two files", {"b\r\n", "y\r\n", ""}, {"", "", ""}},
      {"stopped inside the second", {"a\r\nb\r\n", "x\r\ny", "A\r\n"}, {"a\r\n", "x\r\n", "A\r\n"}},
      {"stopped inside the first", {"a\r\nb", "x\r\n", "A\r\n"}, {"a\r\n", "x\r\n", "A\r\n"}},
      {"stopped inside the last",
       {"a\r\nb\r\n", "x\r\ny\r\n", "A\r\nB"},
       {"a\r\n", "x\r\n", "A\r\n"}},
      {"every last line without line end",
       {"a\r\nb", "x\r\ny", "A\r\nB"},
       {"a\r\nb", "x\r\ny", "A\r\nB"}},
      {"out of line by more than an append",
       {"a\r\nb\r\nc\r\n", "x\r\n", ""},
       {"a\r\nb\r\nc\r\n", "x\r\n", ""}},
  };
  for (const Case& c : cases) {
    WriteThree(c.before);
    AlignLineCounts(data_, kThree);
    EXPECT_EQ(ReadThree(), c.after) << c.what;
  }
  // A missing file leaves the others alone.
  WriteThree({"a\r\nb\r\n", "x\r\n", "A\r\n"});
  ::unlink(data_.PathOf("f3.TVK").c_str());
  AlignLineCounts(data_, kThree);
  // The first file keeps its extra line: without all three files there is no count to align to,
  // and that raises no error.
  EXPECT_EQ(ReadRawFile(dir_.path(), "f1.TVK"), "a\r\nb\r\n");
}

TEST_P(DataFilesTest, AJointAppendAlignsFirstThenAddsALineToEach) {
  const std::vector<LineFor> fact = {{"f1.TVK", "sky "}, {"f2.TVK", "blue "}, {"f3.TVK", "Ann"}};
  WriteThree({"a\r\n", "x\r\n", "A\r\n"});
  AppendLinesTogether(data_, fact);
  EXPECT_EQ(ReadThree(), (Lines{"a\r\nsky \r\n", "x\r\nblue \r\n", "A\r\nAnn\r\n"}));
  // Torn: the previous fact reached the first file only.
  WriteThree({"a\r\nb\r\n", "x\r\n", "A\r\n"});
  AppendLinesTogether(data_, fact);
  EXPECT_EQ(ReadThree(), (Lines{"a\r\nsky \r\n", "x\r\nblue \r\n", "A\r\nAnn\r\n"}));
  // Edited by hand, no file ends with a line end: the last lines are kept.
  WriteThree({"a", "x", "A"});
  AppendLinesTogether(data_, fact);
  EXPECT_EQ(ReadThree(), (Lines{"a\r\nsky \r\n", "x\r\nblue \r\n", "A\r\nAnn\r\n"}));
  std::string op;
  ::unlink(data_.PathOf("f2.TVK").c_str());
  // The missing file is reported, not created, since a new one would start out of line with the
  // others.
  EXPECT_EQ(ErrnoOf([&] { AppendLinesTogether(data_, fact); }, &op), ENOENT);
  EXPECT_EQ(op, "open");
}

TEST_P(DataFilesTest, AJointReplacementReplacesEveryFileAndLeavesNothingBehind) {
  WriteThree({"a\r\nb\r\n", "x\r\ny\r\n", "A\r\nB\r\n"});
  ReplaceFilesTogether(data_, {{"f1.TVK", {"b"}}, {"f2.TVK", {"y"}}, {"f3.TVK", {"B"}}});
  EXPECT_EQ(ReadThree(), (Lines{"b\r\n", "y\r\n", "B\r\n"}));
  ReplaceFilesTogether(data_, {{"f1.TVK", {}}, {"f2.TVK", {}}, {"f3.TVK", {}}});
  EXPECT_EQ(ReadThree(), (Lines{"", "", ""}));
  std::vector<std::string> names;
  PosixFileSystem().ListDirectory(dir_.path(), names);
  std::sort(names.begin(), names.end());
  // The listing is sorted because directory order is unspecified. Equality with the three names
  // shows that neither the journal nor a scratch file is left.
  EXPECT_EQ(names, kThree);
}

TEST_P(DataFilesTest, AnIncompleteJournalIsRemovedWithItsScratchFiles) {
  const Lines appended = {"a\r\nb\r\n", "x\r\ny\r\n", "A\r\nB\r\n"};
  const std::vector<LineFor> fact = {{"f1.TVK", "b"}, {"f2.TVK", "y"}, {"f3.TVK", "B"}};
  // The scratch files hold "new", so acting on a journal that is not complete would show up in the
  // data files.
  const auto plant = [&](const char* journal) {
    WriteThree({"a\r\n", "x\r\n", "A\r\n"});
    WriteRawFile(dir_.path(), ScratchNameFor("f1.TVK"), "new\r\n");
    WriteRawFile(dir_.path(), ScratchNameFor("f2.TVK"), "new\r\n");
    WriteRawFile(dir_.path(), ".tavik-journal", journal);
  };
  // No end line: the joint operation removes the journal and the scratch
  // files it names before it starts.
  plant("tavik journal 1\nf1.TVK\tf1.TVK\nf2.TVK\tf2.TVK\n");
  AppendLinesTogether(data_, fact);
  EXPECT_EQ(ReadThree(), appended);
  EXPECT_FALSE(FileExists(data_, ".tavik-journal"));
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("f1.TVK")));
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("f2.TVK")));
  // A wrong checksum, a cut header, nothing at all: the files stay, and the
  // start of the program removes every scratch file.
  for (const char* journal :
       {"tavik journal 1\nf1.TVK\tf1.TVK\nf2.TVK\tf2.TVK\nend 2 0123456789abcdef\n", "tavik jour",
        ""}) {
    plant(journal);
    // Recovery finds scratch files without the journal's help, so they go even when the journal is
    // empty and names none.
    RecoverDataFiles(data_);
    EXPECT_EQ(ReadThree(), (Lines{"a\r\n", "x\r\n", "A\r\n"})) << journal;
    EXPECT_FALSE(FileExists(data_, ".tavik-journal"));
    EXPECT_FALSE(FileExists(data_, ScratchNameFor("f1.TVK"))) << journal;
    EXPECT_FALSE(FileExists(data_, ScratchNameFor("f2.TVK"))) << journal;
  }
}

TEST_P(DataFilesTest, OneLockPerDataDirectory) {
  {
    const auto first = LockDataDir(data_);
    ASSERT_TRUE(first.has_value());
    // A lock that is already held gives an empty result, not an exception, even within the same
    // process.
    EXPECT_FALSE(LockDataDir(data_).has_value());
    // The trailing slash spells the same directory differently, and the lock must still be
    // recognized as taken.
    EXPECT_FALSE(LockDataDir(DataDir(dir_.path() + "/")).has_value());
  }
  EXPECT_TRUE(LockDataDir(data_).has_value()) << "the lock ends with its holder";
  // A link planted in place of the lock file is not followed.
  ASSERT_EQ(::unlink(data_.PathOf(kLockName).c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", data_.PathOf(kLockName).c_str()), 0);
  std::string op;
  // ELOOP is what opening a symbolic link gives when links are not to be followed.
  EXPECT_EQ(ErrnoOf([&] { LockDataDir(data_); }, &op), ELOOP);
  EXPECT_FALSE(FileExists(data_, "elsewhere"));
}

// Faults injected through the wrapper, at every step of an operation in turn.
class DataFileFaultsTest : public ::testing::Test {
 protected:
  // How many file-system operations `operation` makes when nothing fails.
  size_t CountOperations(const std::function<void()>& setup,
                         const std::function<void()>& operation) {
    // The setup runs before Revive so that the count covers the operation alone.
    setup();
    fs_.Revive();
    operation();
    const size_t count = fs_.Count();
    fs_.Revive();
    return count;
  }
  std::vector<std::string> ScratchFiles() {
    std::vector<std::string> names, scratch;
    // Lists through the real file system, so the result does not depend on a fault armed in fs_.
    // The journal's name has the same prefix, so a leftover journal is found as well.
    PosixFileSystem().ListDirectory(dir_.path(), names);
    for (const std::string& name : names) {
      if (name.starts_with(".tavik")) scratch.push_back(name);
    }
    return scratch;
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  DataDir data_{dir_.path(), fs_};
};

TEST_F(DataFileFaultsTest, ARewriteFailingAtAnyStepKeepsTheOldContentAndReportsTheFile) {
  const auto setup = [&] { WriteRawFile(dir_.path(), "f.TVK", "old\r\n"); };
  const auto rewrite = [&] { RewriteFile(data_, "f.TVK", {"new", "content"}); };
  const size_t steps = CountOperations(setup, rewrite);
  // Guards against an empty loop: if the wrapper counted no calls, the test would pass without
  // trying a fault.
  ASSERT_GT(steps, 3u);
  // Steps are numbered from 1, so step n is entry n - 1 of the log.
  for (size_t n = 1; n <= steps; ++n) {
    for (int error : {EIO, ENOSPC}) {
      setup();
      fs_.FailAt(n, error);
      try {
        rewrite();
        ADD_FAILURE() << "no error at step " << n << ": " << fs_.Log()[n - 1];
        continue;
      } catch (const FileError& e) {
        EXPECT_EQ(e.error_number(), error) << fs_.Log()[n - 1];
      }
      EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "old\r\n") << fs_.Log()[n - 1];
      // After an error the rewrite clears up its own scratch file. No recovery has run here,
      // unlike in the kill test below.
      EXPECT_EQ(ScratchFiles(), Lines{}) << fs_.Log()[n - 1];
      fs_.Revive();
    }
  }
}

TEST_F(DataFileFaultsTest, ARewriteKilledAtAnyStepLeavesTheOldOrTheNewContentAndNoScratch) {
  const auto setup = [&] { WriteRawFile(dir_.path(), "f.TVK", "old\r\n"); };
  const auto rewrite = [&] { RewriteFile(data_, "f.TVK", {"new"}); };
  const size_t steps = CountOperations(setup, rewrite);
  for (size_t n = 1; n <= steps; ++n) {
    setup();
    fs_.KillAt(n);
    // A kill surfaces as SimulatedKill and not as FileError, so the test can tell it from an error
    // that the module reported.
    EXPECT_THROW(rewrite(), testing::SimulatedKill) << n;
    fs_.Revive();
    RecoverDataFiles(data_);
    const std::string content = ReadRawFile(dir_.path(), "f.TVK");
    // Both contents are right, as the kill may fall before or after the new file takes the old
    // one's place. A mixture or a cut line is not.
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
  void WriteOld() {
    for (size_t i = 0; i < 3; ++i) WriteRawFile(dir_.path(), kThreeNames[i], kOldFacts[i]);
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
    // Recovery goes first so that alignment sees finished files. With only f1 replaced the counts
    // would be 1, 2 and 2, which are out of line although no append was torn.
    RecoverDataFiles(data_);
    AlignLineCounts(data_, kThreeNames);
  }
  std::string Step(size_t n) const { return n <= fs_.Log().size() ? fs_.Log()[n - 1] : "?"; }
};

TEST_F(JointUpdateFaultsTest, AnAppendKilledAtAnyStepIsUndoneAtTheNextStart) {
  const size_t steps = CountOperations([&] { WriteOld(); }, [&] { Append(); });
  size_t undone = 0, kept = 0;
  for (size_t n = 1; n <= steps; ++n) {
    WriteOld();
    fs_.KillAt(n);
    EXPECT_THROW(Append(), testing::SimulatedKill) << n;
    // Read before Restart, because recovery makes calls through the same wrapper.
    const std::string step = Step(n);
    Restart();
    const Lines after = ReadThree();
    EXPECT_TRUE(after == kOldFacts || after == kAppended)
        << step << ": " << after[0] << "|" << after[1] << "|" << after[2];
    // The comparison adds 1 when true. The two totals show afterwards that the kills fell on both
    // sides of the point where the append is whole.
    undone += after == kOldFacts;
    kept += after == kAppended;
  }
  EXPECT_GT(undone, 0u);
  EXPECT_GT(kept, 0u);  // killed while closing, after the last write
}

TEST_F(JointUpdateFaultsTest, AnAppendKilledAtAnyStepIsAlignedByTheNextAppend) {
  const size_t steps = CountOperations([&] { WriteOld(); }, [&] { Append(); });
  for (size_t n = 1; n <= steps; ++n) {
    WriteOld();
    fs_.KillAt(n);
    EXPECT_THROW(Append(), testing::SimulatedKill) << n;
    const std::string step = Step(n);
    fs_.Revive();
    // There is no Restart here, so the append itself has to remove the torn fact before it adds
    // its own.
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
      // An error is undone within the call, without a restart. A failed close is the exception,
      // because all lines are already in place by then.
      EXPECT_TRUE(after == kOldFacts || (e.operation() == "close" && after == kAppended))
          << Step(n) << ": " << after[0] << "|" << after[1] << "|" << after[2];
    }
    // Revive also drops the limit on writes, so it is set again for the next round.
    fs_.Revive();
    fs_.LimitWrites(4);
  }
}

TEST_F(JointUpdateFaultsTest, AReplacementKilledAtAnyStepIsAllOldOrAllNewAfterRecovery) {
  const size_t steps = CountOperations([&] { WriteOld(); }, [&] { Replace(); });
  size_t old_seen = 0, new_seen = 0;
  for (size_t n = 1; n <= steps; ++n) {
    WriteOld();
    fs_.KillAt(n);
    EXPECT_THROW(Replace(), testing::SimulatedKill) << n;
    const std::string step = Step(n);
    Restart();
    const Lines after = ReadThree();
    EXPECT_TRUE(after == kOldFacts || after == kReplaced)
        << step << ": " << after[0] << "|" << after[1] << "|" << after[2];
    old_seen += after == kOldFacts;
    new_seen += after == kReplaced;
    EXPECT_EQ(ScratchFiles(), Lines{}) << step;
  }
  // Both results must occur: old files while the journal is incomplete, new ones once it can be
  // carried through. A run that saw just one would not have crossed that point.
  EXPECT_GT(old_seen, 0u);
  EXPECT_GT(new_seen, 0u);
}

TEST_F(JointUpdateFaultsTest, AReplacementFailingAtAnyStepIsAllOldOrAllNew) {
  const size_t steps = CountOperations([&] { WriteOld(); }, [&] { Replace(); });
  for (size_t n = 1; n <= steps; ++n) {
    WriteOld();
    fs_.FailAt(n, EIO);
    // The new content is expected unless the files turn out untouched, which covers both a call
    // that succeeds and one that stopped partway through the replacing.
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
    // The restart must finish a replacement that stopped partway, and must change nothing after
    // one that was called off.
    Restart();
    EXPECT_EQ(ReadThree(), expected) << step;
    EXPECT_EQ(ScratchFiles(), Lines{}) << step;
  }
}

}  // namespace
}  // namespace tavik
