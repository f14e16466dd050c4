#include "storage/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "support/fakes.h"
#include "support/faulty_file_system.h"
#include "text/utf8.h"

// The largest single allocation made while metering is on: a reader that held
// a whole long line or file would make one at least that large.
namespace {
// Atomic because operator new can run on any thread. Both have constant initial values, so they
// are ready before an initializer elsewhere in the program makes its first allocation.
std::atomic<bool> g_metering{false};
std::atomic<size_t> g_largest_allocation{0};
}  // namespace

// Not inlined, so that the compiler does not take the free() below for a
// mismatch with a new expression.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (g_metering.load(std::memory_order_relaxed)) {
    size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
    // A failed exchange loads the current maximum into seen, so the loop ends once this size is
    // stored or another thread has stored one at least as large. With seen 100 and size 300, a
    // competing store of 500 makes the exchange fail, seen becomes 500 and the loop stops.
    while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which the next line would take for exhausted memory, while operator
  // new has to return a valid pointer even for size zero.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Memory from the operator new above comes from malloc, so it has to go back through free. The
// sized form below needs the same replacement, since the compiler may call either of them.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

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

// Null stands for the real file system: the fixture then binds its DataDir to PosixFileSystem().
// For the other kinds the caller owns the wrapper and must keep it alive as long as a DataDir
// refers to it.
std::unique_ptr<FileSystem> MakeFs(Fs kind) {
  if (kind == Fs::kReal) return nullptr;
  auto wrapper = std::make_unique<FaultyFileSystem>();
  if (kind == Fs::kShortAndInterrupted) {
    wrapper->LimitWrites(3);
    wrapper->InterruptEveryOther(true);
  }
  return wrapper;
}

const char* NameOf(Fs fs) {
  switch (fs) {
    case Fs::kReal:
      return "Real";
    case Fs::kWrapper:
      return "Wrapper";
    case Fs::kShortAndInterrupted:
      return "ShortAndInterrupted";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler that checks switches can report an enumerator added without a name.
  return "?";
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Fs. It
// puts the name in failure messages in place of a bare value.
void PrintTo(Fs fs, std::ostream* os) {
  *os << NameOf(fs);
}

// googletest accepts letters, digits and underscores in these suffixes and needs them to be
// unique, which limits what NameOf may return.
std::string FsName(const ::testing::TestParamInfo<Fs>& info) {
  return NameOf(info.param);
}

class DataFilesTest : public ::testing::TestWithParam<Fs> {
 protected:
  // Puts the content in f.TVK in place of what an earlier call left there, then reads it through
  // the module. A test that needs f.TVK to stay as it is must call ReadLines itself.
  Lines Read(std::string_view content, ReadStyle style, size_t max_bytes = 255,
             size_t max_lines = kAllLines) {
    WriteRawFile(dir_.path(), "f.TVK", content);
    return ReadLines(data_, "f.TVK", max_bytes, style, max_lines);
  }
  // Returns 0 if nothing was thrown, which cannot equal an expected errno. In that case *op keeps
  // its earlier value, so a string reused over several calls says something new only together with
  // a matching error number. Exceptions other than FileError pass through.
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
    // Takes the contents by position, so the list needs at least three entries.
    for (size_t i = 0; i < 3; ++i) WriteRawFile(dir_.path(), kThree[i], contents[i]);
  }
  Lines ReadThree() {
    Lines contents;
    for (const std::string& name : kThree) contents.push_back(ReadRawFile(dir_.path(), name));
    return contents;
  }
  // The order carries meaning: the torn states in the tests below assume that a joint append
  // reaches f1 first and f3 last.
  const Lines kThree = {"f1.TVK", "f2.TVK", "f3.TVK"};

  // The largest allocation `operation` makes.
  size_t LargestAllocationOf(const std::function<void()>& operation) {
    // The maximum restarts at zero for each measurement. The operation has to return normally,
    // because the meter is switched off after it; an operation that is expected to fail is
    // therefore wrapped in ErrnoOf inside the measured function. What other threads allocate
    // meanwhile counts too.
    g_largest_allocation = 0;
    g_metering = true;
    operation();
    g_metering = false;
    return g_largest_allocation;
  }

  // The order of these members matters: data_ is built from dir_ and *fs_, so it comes after them,
  // and it is destroyed before them.
  TempDir dir_;
  std::unique_ptr<FileSystem> fs_ = MakeFs(GetParam());
  DataDir data_{dir_.path(), fs_ ? *fs_ : PosixFileSystem()};
};

INSTANTIATE_TEST_SUITE_P(FileSystems, DataFilesTest,
                         ::testing::Values(Fs::kReal, Fs::kWrapper, Fs::kShortAndInterrupted),
                         FsName);

// The styles differ for an empty file alone: testing first finds no line, reading first yields one
// empty line. A line end at the end of the file starts no further line in either style.
TEST_P(DataFilesTest, TheTwoReadingStyles) {
  struct Case {
    const char* content;
    Lines test_first, read_first;
  };
  // A CR is dropped when it stands directly before the LF. In "x\ry\r\n" the first CR stays, so
  // the result is the single line "x\ry".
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
  // The limit of 4 bytes falls between the two bytes of the sequence C3 A9. Keeping half of it
  // would leave invalid UTF-8, so the cut moves back to 3 bytes, "abc", and "q" still comes out as
  // the next line.
  EXPECT_EQ(Read("abc\xC3\xA9z\nq", ReadStyle::kTestFirst, 4), (Lines{"abc", "q"}));
  EXPECT_EQ(Read("1\n2\n3\n4\n", ReadStyle::kTestFirst, 255, 2), (Lines{"1", "2"}));
}

TEST_P(DataFilesTest, RewriteWritesCrLfLines) {
  // These lines make 5 + 2 + 7 = 14 bytes, so the file system that takes at most 3 bytes per write
  // needs at least five calls, and the module has to carry on after each short one.
  RewriteFile(data_, "f.TVK", {"one", "", "three"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "one\r\n\r\nthree\r\n");
  // No lines means a file of zero bytes, not one empty line, which would be "\r\n".
  RewriteFile(data_, "f.TVK", {});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "");
}

TEST_P(DataFilesTest, AFailedRewriteKeepsTheOldContent) {
  WriteRawFile(dir_.path(), "f.TVK", "old\r\n");
  // A directory where the scratch file must go makes the write fail.
  ASSERT_EQ(::mkdir(data_.PathOf(ScratchNameFor("f.TVK")).c_str(), 0755), 0);
  std::string op;
  EXPECT_NE(ErrnoOf([&] { RewriteFile(data_, "f.TVK", {"new"}); }, &op), 0);
  // The failure comes when the scratch file is opened, before f.TVK has been touched, which is why
  // the old bytes are still there.
  EXPECT_EQ(op, "open");
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "old\r\n");
}

TEST_P(DataFilesTest, LeftoverScratchFilesAreRemoved) {
  WriteRawFile(dir_.path(), ScratchNameFor("nouns.TVK"), "half");
  WriteRawFile(dir_.path(), "nouns.TVK", "dog\r\n");
  // With no journal to vouch for it, a scratch file is dropped and not moved over its target:
  // "dog" must not become "half".
  RecoverDataFiles(data_);
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("nouns.TVK")));
  EXPECT_TRUE(FileExists(data_, "nouns.TVK"));
}

// A last line without a line end is first completed with CR LF, so "next" starts a line of its
// own. An empty file has nothing to complete and gets no leading line end.
TEST_P(DataFilesTest, AppendNeverGluesLines) {
  WriteRawFile(dir_.path(), "log", "no line end");
  AppendLine(data_, "log", "next");
  AppendLine(data_, "log", "last");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log"), "no line end\r\nnext\r\nlast\r\n");
  WriteRawFile(dir_.path(), "empty", "");
  AppendLine(data_, "empty", "first");
  EXPECT_EQ(ReadRawFile(dir_.path(), "empty"), "first\r\n");
}

// A rotation: the open file is renamed away and a reopen is asked. Lines
// written before the ask go on into the renamed file; the first line after
// it goes to the name, made anew when missing or taken as the rotation left
// it (a last line without a line end is ended first). A copy of the DataDir
// asks for all of them; an ask without a rename reopens the same file.
TEST_P(DataFilesTest, AnAppendFileReopensItsNameWhenAsked) {
  WriteRawFile(dir_.path(), "log", "");
  AppendFile made_new(data_, "log");
  WriteRawFile(dir_.path(), "other", "x\r\n");
  AppendFile same_file(data_, "other");
  made_new.WriteLine("1");
  ASSERT_EQ(::rename(data_.PathOf("log").c_str(), data_.PathOf("log.1").c_str()), 0);
  made_new.WriteLine("2");
  const DataDir copy = data_;
  copy.AskAppendsToReopen();
  made_new.WriteLine("3");
  same_file.WriteLine("y");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log.1"), "1\r\n2\r\n");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log"), "3\r\n");
  EXPECT_EQ(ReadRawFile(dir_.path(), "other"), "x\r\ny\r\n");

  ASSERT_EQ(::rename(data_.PathOf("log").c_str(), data_.PathOf("log.2").c_str()), 0);
  WriteRawFile(dir_.path(), "log", "half");
  data_.AskAppendsToReopen();
  made_new.WriteLine("4");
  made_new.WriteLine("5");
  made_new.Close();
  EXPECT_EQ(ReadRawFile(dir_.path(), "log.2"), "3\r\n");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log"), "half\r\n4\r\n5\r\n");
  // A file opened after the ask has nothing to reopen.
  const auto before = ReadRawFile(dir_.path(), "log");
  AppendFile late(data_, "log");
  ASSERT_EQ(::rename(data_.PathOf("log").c_str(), data_.PathOf("log.3").c_str()), 0);
  late.WriteLine("6");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log.3"), before + "6\r\n");
  EXPECT_FALSE(FileExists(data_, "log"));
}

TEST_P(DataFilesTest, FailuresCarryOperationFileAndErrno) {
  std::string op;
  // The constructor itself opens and reads, so building a LineReader is enough to get the error.
  // Appending to a missing file fails as well and does not create it.
  EXPECT_EQ(ErrnoOf([&] { LineReader r(data_, "missing.TVK"); }, &op), ENOENT);
  EXPECT_EQ(op, "open");
  EXPECT_EQ(ErrnoOf([&] { AppendLine(data_, "missing.TVK", "x"); }, &op), ENOENT);
  EXPECT_EQ(op, "open");
  ASSERT_EQ(::mkdir(data_.PathOf("adir").c_str(), 0755), 0);
  // A directory can be opened for reading, and it is the read that fails, hence "read" here
  // against "open" for the missing file.
  EXPECT_EQ(ErrnoOf([&] { LineReader r(data_, "adir"); }, &op), EISDIR);
  EXPECT_EQ(op, "read");
  try {
    LineReader r(data_, "missing.TVK");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    // The error carries the name as the caller gave it, not the full path.
    EXPECT_EQ(e.file(), "missing.TVK");
  }
}

TEST_P(DataFilesTest, CreateIfMissingNeverOverwrites) {
  EXPECT_TRUE(CreateFileIfMissing(data_, "new.TVK", "a\r\n"));
  EXPECT_FALSE(CreateFileIfMissing(data_, "new.TVK", "b\r\n"));
  EXPECT_EQ(ReadRawFile(dir_.path(), "new.TVK"), "a\r\n");
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("new.TVK")));
}

TEST_P(DataFilesTest, AlignmentCutsWhatAnInterruptedAppendLeaves) {
  struct Case {
    const char* what;
    Lines before, after;
  };
  // Each result follows from the line counts, where an unfinished last line counts as a line.
  // Counts that differ by one are cut to the smallest: 2, 2, 1 become 1, 1, 1. Equal counts stay,
  // even if the last lines are unfinished, and so do counts further apart, such as 3, 1, 0, since
  // one interrupted append cannot explain them and cutting would lose data.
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
  // A missing member makes the joint append fail; it is not created on the way.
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
  // A listing has no promised order, so it is sorted before the comparison with kThree, which is
  // in sorted order itself. Equality rules out a leftover journal as well as leftover scratch
  // files.
  PosixFileSystem().ListDirectory(dir_.path(), names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kThree);
}

TEST_P(DataFilesTest, AnIncompleteJournalIsRemovedWithItsScratchFiles) {
  const Lines appended = {"a\r\nb\r\n", "x\r\ny\r\n", "A\r\nB\r\n"};
  const std::vector<LineFor> fact = {{"f1.TVK", "b"}, {"f2.TVK", "y"}, {"f3.TVK", "B"}};
  // Sets up the same state for each round: three files of one line, two scratch files holding
  // "new", and the given journal text. If "new" turned up in f1 or f2, an incomplete journal would
  // have been carried out.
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
    // The second attempt comes from the same process and still gets no lock, reported as an empty
    // result and not as an error. The trailing slash on the next line spells the same directory
    // differently, which must not lead to a second lock.
    EXPECT_FALSE(LockDataDir(data_).has_value());
    EXPECT_FALSE(LockDataDir(DataDir(dir_.path() + "/")).has_value());
  }
  EXPECT_TRUE(LockDataDir(data_).has_value()) << "the lock ends with its holder";
  // A link planted in place of the lock file is not followed.
  ASSERT_EQ(::unlink(data_.PathOf(kLockName).c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", data_.PathOf(kLockName).c_str()), 0);
  std::string op;
  // ELOOP is what open reports for a link it was told not to follow. Had the link been followed, a
  // file named "elsewhere" could have been created.
  EXPECT_EQ(ErrnoOf([&] { LockDataDir(data_); }, &op), ELOOP);
  EXPECT_FALSE(FileExists(data_, "elsewhere"));
}

// A run that refuses its directory removes the lock file it made, and only
// that one.
TEST_P(DataFilesTest, ARefusingRunRemovesOnlyTheLockFileItMade) {
  auto made = LockDataDir(data_);
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(made->created());
  // The lock is given up here although the object lives on to the end of the test, so the new
  // attempt below does not depend on its destructor.
  made->ReleaseAndRemoveIfCreated();
  EXPECT_FALSE(FileExists(data_, kLockName));
  EXPECT_TRUE(LockDataDir(data_).has_value()) << "the lock was given up";

  // A lock file that is already there gets locked but does not count as created, so releasing it
  // leaves it in place.
  WriteRawFile(dir_.path(), std::string(kLockName), "");
  auto found = LockDataDir(data_);
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->created());
  found->ReleaseAndRemoveIfCreated();
  EXPECT_TRUE(FileExists(data_, kLockName));
}

// The lock file is removed by its holder after another tavik opened it:
// the lock that one then gets is on a file that is gone, and it takes the
// lock again on the file by that name.
TEST(DataDirLockTest, ALockOnARemovedLockFileIsTakenAgain) {
  // Unlinks the lock file between the module's open and its lock, for the first two attempts. The
  // descriptor then refers to a file without a name, and a lock on it would not keep out a process
  // that opens the name afresh.
  class RemovedWhileWaiting : public FaultyFileSystem {
   public:
    int Lock(int fd, int operation) override {
      if (removals_left_ > 0) {
        --removals_left_;
        ::unlink(path.c_str());
      }
      return FaultyFileSystem::Lock(fd, operation);
    }
    std::string path;

   private:
    int removals_left_ = 2;
  };
  TempDir dir;
  RemovedWhileWaiting fs;
  const DataDir data(dir.path(), fs);
  // Has to be set before LockDataDir runs, because the overridden Lock unlinks this path.
  fs.path = data.PathOf(kLockName);
  auto lock = LockDataDir(data);
  ASSERT_TRUE(lock.has_value());
  // Two locks lost to the removals and a third one that holds.
  EXPECT_EQ(fs.Count(testing::FsOp::kLock), 3u);
  ASSERT_TRUE(FileExists(data, kLockName));
  EXPECT_FALSE(LockDataDir(DataDir(dir.path())).has_value())
      << "the lock is on the file that the lock file's name stands for";
}

// The journal's name is never followed: whatever stands there but a regular
// file is reported as not a regular file, and what a link points to is left
// alone.
TEST_P(DataFilesTest, AJournalThatIsNotARegularFileIsReportedAsSuch) {
  const std::string journal = data_.PathOf(".tavik-journal");
  // The target starts with the journal's header line, so a reader that followed the link would
  // take it for a journal. The check at the end of the test shows that it was left alone.
  WriteRawFile(dir_.path(), "target", "tavik journal 1\n");
  const struct {
    const char* what;
    std::function<int()> plant;
    int error;
    const char* reason;
  } cases[] = {
      {"a link to a journal", [&] { return ::symlink("target", journal.c_str()); }, EINVAL,
       "not a regular file"},
      {"a link to nothing", [&] { return ::symlink("nowhere", journal.c_str()); }, EINVAL,
       "not a regular file"},
      {"a FIFO", [&] { return ::mkfifo(journal.c_str(), 0600); }, EINVAL, "not a regular file"},
      {"a directory", [&] { return ::mkdir(journal.c_str(), 0700); }, EISDIR, "Is a directory"},
  };
  // Each round ends with both unlink and rmdir on the journal's name: the first clears links and
  // the FIFO, the second the directory, and the one that does not apply fails without effect.
  for (const auto& c : cases) {
    ASSERT_EQ(c.plant(), 0) << c.what;
    try {
      RecoverDataFiles(data_);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.operation(), "read") << c.what;
      EXPECT_EQ(e.file(), ".tavik-journal") << c.what;
      EXPECT_EQ(e.error_number(), c.error) << c.what;
      EXPECT_EQ(e.reason(), c.reason) << c.what;
    }
    ::unlink(journal.c_str());
    ::rmdir(journal.c_str());
  }
  EXPECT_EQ(ReadRawFile(dir_.path(), "target"), "tavik journal 1\n");
}

TEST_P(DataFilesTest, ReadersHoldNoMoreThanTheyKeep) {
  // The meter sees what is allocated.
  volatile char sink = 0;
  // The volatile sink keeps the string, and with it the 2 MiB allocation, from being optimized
  // away. This lower bound gives the upper bounds below their meaning: with a meter that saw
  // nothing, they would hold for any reader.
  EXPECT_GE(LargestAllocationOf([&] {
              std::string big(2 << 20, 'x');
              sink = big[sink];
            }),
            size_t{2} << 20);
  // A line of 8 MiB is skipped as it is read.
  WriteRawFile(dir_.path(), "f.TVK", std::string(8 << 20, 'x') + "\r\nb\r\n");
  Lines lines;
  EXPECT_LT(
      LargestAllocationOf([&] { lines = ReadLines(data_, "f.TVK", 10, ReadStyle::kTestFirst); }),
      size_t{1} << 20);
  EXPECT_EQ(lines, (Lines{"xxxxxxxxxx", "b"}));
  // A file of 8 MiB of lines is not read beyond the lines that are kept.
  std::string many;
  while (many.size() < (8u << 20)) many += "line\r\n";
  // The content is built and written before the meter starts, so its own 8 MiB do not count. Two
  // of about 1.4 million lines are kept, and the reader has to stay below 1 MiB.
  WriteRawFile(dir_.path(), "f.TVK", many);
  EXPECT_LT(LargestAllocationOf(
                [&] { lines = ReadLines(data_, "f.TVK", 255, ReadStyle::kReadFirst, 2); }),
            size_t{1} << 20);
  EXPECT_EQ(lines, (Lines{"line", "line"}));
}

TEST_P(DataFilesTest, LongLinesAreCutTheSameWhereverAReadEnds) {
  // Lines around the sizes where a reader's chunks may end, cut inside a
  // two-byte sequence, with CR LF and with LF.
  for (size_t length : {size_t{1}, size_t{254}, size_t{255}, size_t{256}, size_t{4095},
                        size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    std::string line(length, 'a');
    // The two bytes take the place of two others, so the length is unchanged, and they sit on
    // either side of offset length / 2. For length 254 they are at 126 and 127, so a limit of 127
    // splits them and the expected line has 126 bytes.
    if (length >= 4) line.replace(length / 2 - 1, 2, "\xC3\xA9");
    // The same line three times, ended by CR LF, by LF and by the end of the file, so a cut that
    // depends on the kind of ending shows up as a difference.
    const std::string file = line + "\r\n" + line + "\n" + line;
    // For length 1 the middle limit is 0: three empty lines are expected, since a line cut to
    // nothing is still a line.
    for (size_t max : {size_t{3}, length / 2, length}) {
      const std::string expected(line.substr(0, Utf8SafePrefix(line, max)));
      EXPECT_EQ(Read(file, ReadStyle::kTestFirst, max), (Lines{expected, expected, expected}))
          << length << " " << max;
    }
  }
}

TEST_P(DataFilesTest, AFileBeyond256MiBIsTooLarge) {
  WriteRawFile(dir_.path(), "f.TVK", "");
  // Extends the empty file to 268435457 bytes, one more than 256 MiB, without writing any data.
  // Asking for just 11 lines does not exempt the file from the limit.
  ASSERT_EQ(::truncate(data_.PathOf("f.TVK").c_str(), (off_t{256} << 20) + 1), 0);
  std::string op;
  EXPECT_EQ(ErrnoOf([&] { ReadLines(data_, "f.TVK", 255, ReadStyle::kTestFirst, 11); }, &op),
            EFBIG);
  EXPECT_EQ(op, "read");
}

TEST_P(DataFilesTest, WhatIsNotARegularFileIsAnErrorAtOnce) {
  ASSERT_EQ(::mkfifo(data_.PathOf("fifo.TVK").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", data_.PathOf("zero.TVK").c_str()), 0);
  ASSERT_EQ(::mkdir(data_.PathOf("dir.TVK").c_str(), 0755), 0);
  WriteThree({"", "", ""});
  ASSERT_EQ(::unlink(data_.PathOf("f3.TVK").c_str()), 0);
  // f3 is the last file of the joint append, so f1 and f2 are good files that come before the bad
  // one. That f1 is still empty afterwards shows that the files are checked before the first
  // write.
  ASSERT_EQ(::mkfifo(data_.PathOf("f3.TVK").c_str(), 0644), 0);
  ::alarm(20);  // a reader that blocks ends the test here
  struct Case {
    const char* what;
    std::function<void()> operation;
    const char* op;
    int error;
  };
  const Case cases[] = {
      {"read a FIFO", [&] { LineReader r(data_, "fifo.TVK"); }, "read", EINVAL},
      {"read /dev/zero", [&] { ReadLines(data_, "zero.TVK", 255, ReadStyle::kTestFirst); }, "read",
       EINVAL},
      {"read a directory", [&] { ReadLines(data_, "dir.TVK", 255, ReadStyle::kTestFirst); }, "read",
       EISDIR},
      {"append to a FIFO", [&] { AppendLine(data_, "fifo.TVK", "x"); }, "write", EINVAL},
      {"append to /dev/zero", [&] { AppendLine(data_, "zero.TVK", "x"); }, "write", EINVAL},
      {"joint append to a FIFO",
       [&] {
         AppendLinesTogether(data_, {{"f1.TVK", "a"}, {"f2.TVK", "b"}, {"f3.TVK", "c"}});
       },
       "write", EINVAL},
      {"rewrite a FIFO", [&] { RewriteFile(data_, "fifo.TVK", {"x"}); }, "write", EINVAL},
      {"rewrite a directory", [&] { RewriteFile(data_, "dir.TVK", {"x"}); }, "write", EISDIR},
  };
  for (const Case& c : cases) {
    std::string op;
    // The memory bound matters most for /dev/zero, which has no end and no line end: a reader that
    // collected its input would grow until the alarm. ErrnoOf sits inside the measurement so that
    // the meter is stopped after the error.
    EXPECT_LT(LargestAllocationOf([&] { EXPECT_EQ(ErrnoOf(c.operation, &op), c.error) << c.what; }),
              size_t{1} << 20)
        << c.what;
    EXPECT_EQ(op, c.op) << c.what;
  }
  ::alarm(0);
  EXPECT_EQ(ReadRawFile(dir_.path(), "f1.TVK"), "") << "the joint append wrote nothing";
  // The FIFO's place was not taken by a regular file.
  struct stat info;
  // lstat looks at the name itself. A rewrite that renamed its scratch file over the FIFO would
  // leave a regular file here.
  ASSERT_EQ(::lstat(data_.PathOf("fifo.TVK").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  AlignLineCounts(data_, kThree);  // quietly leaves what it cannot read
}

TEST_P(DataFilesTest, ScratchFilesAreNeverAnExistingFileOrLink) {
  WriteRawFile(dir_.path(), "victim", "precious\r\n");
  const std::string victim = data_.PathOf("victim");
  // Makes the scratch name of the given file a link to the victim. Opening that name for writing
  // would overwrite the victim, and renaming the link into place would turn the data file into a
  // link; the checks at the end cover both.
  const auto plant = [&](const std::string& name) {
    ::unlink(data_.PathOf(ScratchNameFor(name)).c_str());
    ASSERT_EQ(::symlink(victim.c_str(), data_.PathOf(ScratchNameFor(name)).c_str()), 0);
  };
  WriteRawFile(dir_.path(), "f.TVK", "old\r\n");
  plant("f.TVK");
  RewriteFile(data_, "f.TVK", {"new"});
  plant("g.TVK");
  EXPECT_TRUE(CreateFileIfMissing(data_, "g.TVK", "new\r\n"));
  WriteThree({"", "", ""});
  for (const std::string& name : kThree) plant(name);
  ReplaceFilesTogether(data_, {{"f1.TVK", {"new"}}, {"f2.TVK", {"new"}}, {"f3.TVK", {"new"}}});
  EXPECT_EQ(ReadRawFile(dir_.path(), "victim"), "precious\r\n");
  for (const char* name : {"f.TVK", "g.TVK", "f1.TVK", "f2.TVK", "f3.TVK"}) {
    struct stat info;
    ASSERT_EQ(::lstat(data_.PathOf(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(ReadRawFile(dir_.path(), name), "new\r\n") << name;
  }
}

TEST_P(DataFilesTest, ARewriteKeepsTheModeAndWritesThroughALink) {
  const auto mode_of = [&](const std::string& path) {
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Keeps the permission, set-id and sticky bits and drops the file type, so the result compares
    // directly with a chmod value.
    return info.st_mode & 07777;
  };
  WriteRawFile(dir_.path(), "nouns.TVK", "dog\r\n");
  // Narrower and wider than what the umask leaves of a new file's mode.
  const mode_t umask_before = ::umask(022);
  for (const mode_t mode : {0600u, 0666u}) {
    ASSERT_EQ(::chmod(data_.PathOf("nouns.TVK").c_str(), mode), 0);
    // The word changes with the mode because a rewrite with the bytes already in the file may be
    // skipped, and then the mode would prove nothing.
    RewriteFile(data_, "nouns.TVK", {mode == 0600 ? "cat" : "cow"});
    EXPECT_EQ(mode_of(data_.PathOf("nouns.TVK")), mode);
  }
  ::umask(umask_before);
  WriteThree({"", "", ""});
  ASSERT_EQ(::chmod(data_.PathOf("f2.TVK").c_str(), 0640), 0);
  ReplaceFilesTogether(data_, {{"f1.TVK", {"a"}}, {"f2.TVK", {"b"}}, {"f3.TVK", {"c"}}});
  EXPECT_EQ(mode_of(data_.PathOf("f2.TVK")), 0640u);

  // Links: relative into a shared directory, a link to a link, absolute, and
  // one whose target does not exist yet.
  ASSERT_EQ(::mkdir(data_.PathOf("shared").c_str(), 0755), 0);
  WriteRawFile(dir_.path(), "shared/people.TVK", "Ann\r\n");
  ASSERT_EQ(::chmod(data_.PathOf("shared/people.TVK").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("shared/people.TVK", data_.PathOf("people.TVK").c_str()), 0);
  ASSERT_EQ(::symlink("people.TVK", data_.PathOf("sr.TVK").c_str()), 0);
  // Made under a spare name because f1.TVK is still a regular file at this point. The later rename
  // moves the link itself, not what it points to.
  ASSERT_EQ(::symlink(data_.PathOf("shared/is1.TVK").c_str(), data_.PathOf("f1.TVK.link").c_str()),
            0);
  ASSERT_EQ(::symlink("shared/new.TVK", data_.PathOf("br.TVK").c_str()), 0);
  RewriteFile(data_, "people.TVK", {"Ann", "Bob"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "shared/people.TVK"), "Ann\r\nBob\r\n");
  EXPECT_EQ(mode_of(data_.PathOf("shared/people.TVK")), 0604u);
  RewriteFile(data_, "sr.TVK", {"Cy"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "shared/people.TVK"), "Cy\r\n");
  RewriteFile(data_, "br.TVK", {"hi"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "shared/new.TVK"), "hi\r\n");
  ASSERT_EQ(::unlink(data_.PathOf("f1.TVK").c_str()), 0);
  ASSERT_EQ(::rename(data_.PathOf("f1.TVK.link").c_str(), data_.PathOf("f1.TVK").c_str()), 0);
  ReplaceFilesTogether(data_, {{"f1.TVK", {"x"}}, {"f2.TVK", {"y"}}, {"f3.TVK", {"z"}}});
  EXPECT_EQ(ReadRawFile(dir_.path(), "shared/is1.TVK"), "x\r\n");
  for (const char* name : {"people.TVK", "sr.TVK", "br.TVK", "f1.TVK"}) {
    struct stat info;
    ASSERT_EQ(::lstat(data_.PathOf(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " is still a link";
  }
  std::vector<std::string> names;
  // The real files live in this directory, so a scratch file placed next to a link's target would
  // be left here and not in the data directory.
  PosixFileSystem().ListDirectory(data_.PathOf("shared"), names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"is1.TVK", "new.TVK", "people.TVK"})) << "no scratch file is left";
}

// ---- The system calls of a unit of work ----

class DataWorkTest : public ::testing::Test {
 protected:
  // Counts looks that follow links together with looks that do not, so switching between the two
  // kinds does not hide an extra call.
  size_t Looks() const {
    return fs_.Count(testing::FsOp::kStatus) + fs_.Count(testing::FsOp::kLinkStatus);
  }
  // Unlike the other fixture's Read, this one writes nothing, so it sees the file as the test or
  // the module left it.
  Lines Read() { return ReadLines(data_, "f.TVK", 80, ReadStyle::kTestFirst); }

  TempDir dir_;
  FaultyFileSystem fs_;
  DataDir data_{dir_.path(), fs_};
};

TEST_F(DataWorkTest, AUnitLooksAtEachFileOnceAndTheNextSeesAnEditMadeMeanwhile) {
  WriteRawFile(dir_.path(), "f.TVK", "a\r\n");
  testing::WaitForNextTurn();
  ASSERT_EQ(Read(), Lines{"a"});
  // Starts the counts afresh, so the read above is not part of the numbers checked below.
  fs_.Revive();
  {
    // The unit takes effect through its lifetime: the calls inside still go through data_, and the
    // end of the block closes it. The closing brace therefore decides which calls share a look.
    DataWork work(data_);
    EXPECT_EQ(Read(), Lines{"a"});
    RewriteFile(data_, "f.TVK", {"b"});
    EXPECT_EQ(Read(), Lines{"b"});
    RewriteFile(data_, "f.TVK", {"c"});
    RewriteFile(data_, "f.TVK", {"c"});  // holds these bytes already
  }
  EXPECT_EQ(Looks(), 1u) << "one look for two reads and three rewrites";
  // No unlink that fails, no fchmod of a file whose mode is right.
  EXPECT_EQ(fs_.Count(testing::FsOp::kUnlink), 0u);
  EXPECT_EQ(fs_.Count(testing::FsOp::kChangeMode), 0u);
  // Three rewrites but two renames, because the last one finds the bytes it would write already in
  // the file.
  EXPECT_EQ(fs_.Count(testing::FsOp::kRename), 2u);

  testing::WaitForNextTurn();
  {
    DataWork work(data_);
    EXPECT_EQ(Read(), Lines{"c"});
    // "d\r\n" is as long as "c\r\n" and the time is kept, so neither size nor modification time
    // gives the edit away. The next unit must return "d" all the same, not the remembered "c".
    testing::EditKeepingSizeAndTime(data_.PathOf("f.TVK"), "d\r\n");
  }
  {
    DataWork work(data_);
    EXPECT_EQ(Read(), Lines{"d"});
  }
  // Outside a unit every operation looks.
  testing::WaitForNextTurn();
  Read();  // what was read just after the edit is read again, now settled
  fs_.Revive();
  Read();
  Read();
  EXPECT_EQ(Looks(), 2u);
}

TEST_F(DataWorkTest, JointOperationsLookForAJournalUntilTheyKnowThereIsNone) {
  for (const char* name : {"f1.TVK", "f2.TVK"}) WriteRawFile(dir_.path(), name, "");
  // Counts over the whole test, as the log is not reset in between. The first append looks once,
  // the second does not, the replacement opens its own journal and the last append does not look
  // again, which makes 2; the recovery then adds the third.
  const auto journal_opens = [&] {
    return std::count(fs_.Log().begin(), fs_.Log().end(), "open " + data_.PathOf(".tavik-journal"));
  };
  const std::vector<LineFor> fact = {{"f1.TVK", "a"}, {"f2.TVK", "b"}};
  AppendLinesTogether(data_, fact);
  AppendLinesTogether(data_, fact);
  ReplaceFilesTogether(data_, {{"f1.TVK", {"x"}}, {"f2.TVK", {"y"}}});  // its own journal
  AppendLinesTogether(data_, fact);
  EXPECT_EQ(journal_opens(), 2) << "the first look and the replacement's own journal";
  // The start of a run always looks.
  RecoverDataFiles(data_);
  EXPECT_EQ(journal_opens(), 3);
}

TEST_F(DataWorkTest, ATransientFileReplacesAFileOrALinkButNeverWritesThroughIt) {
  WriteRawFile(dir_.path(), "victim", "precious\r\n");
  ASSERT_EQ(::symlink(data_.PathOf("victim").c_str(), data_.PathOf("t").c_str()), 0);
  // The link gives way to a regular file of the same name. Writing through it would have put
  // "12:00" into the victim.
  WriteTransientFile(data_, "t", {"12:00"});
  EXPECT_EQ(ReadLines(data_, "t", 80, ReadStyle::kTestFirst), Lines{"12:00"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "victim"), "precious\r\n");
  WriteTransientFile(data_, "t", {"12:01"});  // over a file left behind
  EXPECT_EQ(ReadRawFile(dir_.path(), "t"), "12:01\r\n");
  EXPECT_EQ(fs_.Count(testing::FsOp::kSync), 0u) << "it never outlives the operation";
  ASSERT_EQ(::unlink(data_.PathOf("t").c_str()), 0);
  // A directory under that name is not replaced: the write is refused with EISDIR.
  ASSERT_EQ(::mkdir(data_.PathOf("t").c_str(), 0755), 0);
  try {
    WriteTransientFile(data_, "t", {"12:02"});
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.operation(), "write");
    EXPECT_EQ(e.error_number(), EISDIR);
  }
}

}  // namespace
}  // namespace tavik
