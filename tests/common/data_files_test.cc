#include "common/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  int ErrnoOf(const std::function<void()>& operation, std::string* op = nullptr) {
    try {
      operation();
    } catch (const FileError& e) {
      if (op) *op = e.operation();
      return e.error_number();
    }
    return 0;
  }

  TempDir dir_;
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
  EXPECT_EQ(Read("abc\xC3\xA9z\nq", ReadStyle::kTestFirst, 4), (Lines{"abc", "q"}));
  EXPECT_EQ(Read("1\n2\n3\n4\n", ReadStyle::kTestFirst, 255, 2), (Lines{"1", "2"}));
}

TEST_P(DataFilesTest, RewriteWritesCrLfLines) {
  RewriteFile(data_, "f.TVK", {"one", "", "three"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "one\r\n\r\nthree\r\n");
  RewriteFile(data_, "f.TVK", {});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "");
}

TEST_P(DataFilesTest, AFailedRewriteKeepsTheOldContent) {
  WriteRawFile(dir_.path(), "f.TVK", "old\r\n");
  // A directory where the scratch file must go makes the write fail.
  ASSERT_EQ(::mkdir(data_.PathOf(ScratchNameFor("f.TVK")).c_str(), 0755), 0);
  std::string op;
  EXPECT_NE(ErrnoOf([&] { RewriteFile(data_, "f.TVK", {"new"}); }, &op), 0);
  EXPECT_EQ(op, "open");
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "old\r\n");
}

TEST_P(DataFilesTest, LeftoverScratchFilesAreRemoved) {
  WriteRawFile(dir_.path(), ScratchNameFor("nouns.TVK"), "half");
  WriteRawFile(dir_.path(), "nouns.TVK", "dog\r\n");
  RemoveLeftoverScratchFiles(data_);
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("nouns.TVK")));
  EXPECT_TRUE(FileExists(data_, "nouns.TVK"));
}

TEST_P(DataFilesTest, AppendNeverGluesLines) {
  WriteRawFile(dir_.path(), "log", "no line end");
  AppendLine(data_, "log", "next");
  AppendLine(data_, "log", "last");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log"), "no line end\r\nnext\r\nlast\r\n");
  WriteRawFile(dir_.path(), "empty", "");
  AppendLine(data_, "empty", "first");
  EXPECT_EQ(ReadRawFile(dir_.path(), "empty"), "first\r\n");
}

TEST_P(DataFilesTest, FailuresCarryOperationFileAndErrno) {
  std::string op;
  EXPECT_EQ(ErrnoOf([&] { LineReader r(data_, "missing.TVK"); }, &op), ENOENT);
  EXPECT_EQ(op, "open");
  EXPECT_EQ(ErrnoOf([&] { AppendLine(data_, "missing.TVK", "x"); }, &op), ENOENT);
  EXPECT_EQ(op, "open");
  ASSERT_EQ(::mkdir(data_.PathOf("adir").c_str(), 0755), 0);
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
  EXPECT_FALSE(CreateFileIfMissing(data_, "new.TVK", "b\r\n"));
  EXPECT_EQ(ReadRawFile(dir_.path(), "new.TVK"), "a\r\n");
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("new.TVK")));
}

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
  std::vector<std::string> ScratchFiles() {
    std::vector<std::string> names, scratch;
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
  ASSERT_GT(steps, 3u);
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
    EXPECT_THROW(rewrite(), testing::SimulatedKill) << n;
    fs_.Revive();
    RecoverDataFiles(data_);
    const std::string content = ReadRawFile(dir_.path(), "f.TVK");
    EXPECT_TRUE(content == "old\r\n" || content == "new\r\n") << n << ": " << content;
    EXPECT_EQ(ScratchFiles(), Lines{}) << n;
  }
}

}  // namespace
}  // namespace tavik
