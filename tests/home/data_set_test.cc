/*
 * Runs CreateDataSet on temporary directories, some with files planted in them first, and compares
 * the names it returns and the bytes on the disk with what a data set must hold. The returned list
 * names just the files that the call itself made, so a second call on the same directory returns
 * an empty one. A failure arrives as a FileError with the operation, the path and the errno.
 */
#include "home/data_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;

// Binary mode keeps the CR LF line ends for a byte for byte comparison. A file that cannot be
// opened gives an empty string, not an error.
std::string ShippedAdjectives() {
  std::ifstream in(TAVIK_SOURCE_DIR "/data/ad.TVK", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(DataSet, CreatesEveryFileOfANewDataDirectory) {
  TempDir temp;
  const std::string dir = temp.path() + "/new/";
  std::filesystem::create_directory(temp.path() + "/new");
  const auto created = CreateDataSet(dir);
  EXPECT_EQ(created, (std::vector<std::string>{"br.TVK", "sr.TVK", "nouns.TVK", "sent.TVK",
                                               "is1.TVK", "is2.TVK", "is3.TVK", "people.TVK",
                                               "pause.TVK", "ad.TVK", "TAVIK.TXT"}));
  EXPECT_EQ(ReadRawFile(dir, "pause.TVK"), "50\r\n0\r\n10\r\n15\r\n0\r\n");
  EXPECT_EQ(ReadRawFile(dir, "people.TVK"), "");
  EXPECT_EQ(ReadRawFile(dir, "ad.TVK"), ShippedAdjectives());
  // Two empty texts would pass the comparison above as equal, so one known word must be present.
  EXPECT_NE(ShippedAdjectives().find("\r\nBIG\r\n"), std::string::npos);
  // Nothing else is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            11);
}

TEST(DataSet, NeverTouchesAnExistingFile) {
  TempDir temp;
  WriteRawFile(temp.path(), "pause.TVK", "5\r\n");
  WriteRawFile(temp.path(), "people.TVK", "Ann\r\n");
  const auto created = CreateDataSet(temp.path());
  // Two of the 11 files were planted, so 11 - 2 = 9 are made.
  EXPECT_EQ(created.size(), 9u);
  EXPECT_EQ(ReadRawFile(temp.path(), "pause.TVK"), "5\r\n");
  EXPECT_EQ(ReadRawFile(temp.path(), "people.TVK"), "Ann\r\n");
  EXPECT_TRUE(CreateDataSet(temp.path()).empty());
}

TEST(DataSet, CreatesTheDirectoryWithItsMissingParents) {
  TempDir temp;
  EXPECT_EQ(CreateDataSet(temp.path() + "/made").size(), 11u);
  EXPECT_EQ(CreateDataSet(temp.path() + "/a/b/c").size(), 11u);
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() + "/a/b/c/pause.TVK"));
  // Doubled and trailing slashes must not be taken for directories of their own.
  EXPECT_EQ(CreateDataSet(temp.path() + "/x//y/").size(), 11u);
  EXPECT_TRUE(CreateDataSet(temp.path() + "/a/b/c").empty());
}

// The error names the one directory that could not be made.
TEST(DataSet, ReportsTheDirectoryItCannotMake) {
  TempDir temp;
  WriteRawFile(temp.path(), "a-file", "");
  // The file stands once as the target and once as a parent of it; both times the error must stop
  // at the file and leave out the deeper names.
  for (const std::string& below : {std::string("/a-file"), std::string("/a-file/deeper/still")}) {
    try {
      CreateDataSet(temp.path() + below);
      ADD_FAILURE() << "no error for " << below;
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), "create directory");
      EXPECT_EQ(error.file(), temp.path() + "/a-file");
      EXPECT_EQ(error.error_number(), ENOTDIR);
    }
  }
}

}  // namespace
}  // namespace tavik
