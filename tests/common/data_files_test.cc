#include "common/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;
using Lines = std::vector<std::string>;

class DataFilesTest : public ::testing::Test {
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
  DataDir data_{dir_.path()};
};

TEST_F(DataFilesTest, TheTwoReadingStyles) {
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

TEST_F(DataFilesTest, LongLinesAreCutAndTheirRestSkipped) {
  EXPECT_EQ(Read("abcdefghij\r\nk\r\n", ReadStyle::kTestFirst, 4), (Lines{"abcd", "k"}));
  EXPECT_EQ(Read("abc\xC3\xA9z\nq", ReadStyle::kTestFirst, 4), (Lines{"abc", "q"}));
  EXPECT_EQ(Read("1\n2\n3\n4\n", ReadStyle::kTestFirst, 255, 2), (Lines{"1", "2"}));
}

TEST_F(DataFilesTest, RewriteWritesCrLfLines) {
  RewriteFile(data_, "f.TVK", {"one", "", "three"});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "one\r\n\r\nthree\r\n");
  RewriteFile(data_, "f.TVK", {});
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "");
}

TEST_F(DataFilesTest, AFailedRewriteKeepsTheOldContent) {
  WriteRawFile(dir_.path(), "f.TVK", "old\r\n");
  // A directory where the scratch file must go makes the write fail.
  ASSERT_EQ(::mkdir(data_.PathOf(ScratchNameFor("f.TVK")).c_str(), 0755), 0);
  std::string op;
  EXPECT_NE(ErrnoOf([&] { RewriteFile(data_, "f.TVK", {"new"}); }, &op), 0);
  EXPECT_EQ(op, "open");
  EXPECT_EQ(ReadRawFile(dir_.path(), "f.TVK"), "old\r\n");
}

TEST_F(DataFilesTest, LeftoverScratchFilesAreRemoved) {
  WriteRawFile(dir_.path(), ScratchNameFor("nouns.TVK"), "half");
  WriteRawFile(dir_.path(), "nouns.TVK", "dog\r\n");
  RemoveLeftoverScratchFiles(data_);
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("nouns.TVK")));
  EXPECT_TRUE(FileExists(data_, "nouns.TVK"));
}

TEST_F(DataFilesTest, AppendNeverGluesLines) {
  WriteRawFile(dir_.path(), "log", "no line end");
  AppendLine(data_, "log", "next");
  AppendLine(data_, "log", "last");
  EXPECT_EQ(ReadRawFile(dir_.path(), "log"), "no line end\r\nnext\r\nlast\r\n");
  WriteRawFile(dir_.path(), "empty", "");
  AppendLine(data_, "empty", "first");
  EXPECT_EQ(ReadRawFile(dir_.path(), "empty"), "first\r\n");
}

TEST_F(DataFilesTest, FailuresCarryOperationFileAndErrno) {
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
  } catch (const FileError& e) {
    EXPECT_EQ(e.file(), "missing.TVK");
  }
}

TEST_F(DataFilesTest, CreateIfMissingNeverOverwrites) {
  EXPECT_TRUE(CreateFileIfMissing(data_, "new.TVK", "a\r\n"));
  EXPECT_FALSE(CreateFileIfMissing(data_, "new.TVK", "b\r\n"));
  EXPECT_EQ(ReadRawFile(dir_.path(), "new.TVK"), "a\r\n");
  EXPECT_FALSE(FileExists(data_, ScratchNameFor("new.TVK")));
}

}  // namespace
}  // namespace tavik
