/*
 * Runs CreateDataSet on temporary directories and compares the names it returns with the bytes on
 * disk. A new directory gets the full set, an existing file keeps its content and is left out of
 * the result, and a plain file in the directory's place throws FileError. Expected adjectives come
 * from the source tree, so the built-in copy must match them byte for byte.
 */
#include "data_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;

// Binary mode keeps the CR LF line ends; if the file cannot be opened, the result is empty.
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
  // The order matters: names are reported in the order of InitialDataSet.
  EXPECT_EQ(created, (std::vector<std::string>{"br.TVK", "sr.TVK", "nouns.TVK", "sent.TVK",
                                               "is1.TVK", "is2.TVK", "is3.TVK", "people.TVK",
                                               "pause.TVK", "ad.TVK", "TAVIK.TXT"}));
  EXPECT_EQ(ReadRawFile(dir, "pause.TVK"), "50\r\n0\r\n10\r\n15\r\n0\r\n");
  EXPECT_EQ(ReadRawFile(dir, "people.TVK"), "");
  EXPECT_EQ(ReadRawFile(dir, "ad.TVK"), ShippedAdjectives());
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
  // Eleven files less the two written above.
  EXPECT_EQ(created.size(), 9u);
  EXPECT_EQ(ReadRawFile(temp.path(), "pause.TVK"), "5\r\n");
  EXPECT_EQ(ReadRawFile(temp.path(), "people.TVK"), "Ann\r\n");
  EXPECT_TRUE(CreateDataSet(temp.path()).empty());
}

TEST(DataSet, CreatesTheDirectoryAndReportsWhatItCannotWrite) {
  TempDir temp;
  EXPECT_EQ(CreateDataSet(temp.path() + "/made").size(), 11u);
  WriteRawFile(temp.path(), "a-file", "");
  // mkdir fails with EEXIST, and the S_ISDIR test then rejects the plain file.
  EXPECT_THROW(CreateDataSet(temp.path() + "/a-file"), FileError);
  EXPECT_THROW(CreateDataSet(temp.path() + "/missing/deeper"), FileError);
}

}  // namespace
}  // namespace tavik
