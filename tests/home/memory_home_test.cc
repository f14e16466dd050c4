/*
 * Checks which directory tavik takes for its data files. LocateMemory uses a named directory
 * first, then the current directory if it holds a data file, then the home that MemoryHomePath
 * derives from the environment; that home is filled only under HomeUse::kCreate and only while it
 * is missing or empty. The tests lay out these places under one temporary directory and read back
 * the path, its source and the list of created files. File operations go through a fake that
 * counts them and can refuse one.
 */
#include "home/memory_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "storage/file_error.h"
#include "home/data_set.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using ::tavik::testing::FaultyFileSystem;
using ::tavik::testing::FsOp;
using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;
using Source = MemoryLocation::Source;

// A relative value counts as unset: "relative/data" falls back to HOME, and with no absolute HOME
// either there is no path at all. Trailing slashes are dropped before the rest is joined on, so
// "/data/ann///" gives "/data/ann/tavik", while a lone "/" still gives "/tavik".
TEST(MemoryHomePath, FollowsXdgDataHomeOnlyWhenAbsolute) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"", "/home/ann", "/home/ann/.local/share/tavik"},
      {"/data/ann", "/home/ann", "/data/ann/tavik"},
      {"/data/ann///", "/home/ann/", "/data/ann/tavik"},
      {"relative/data", "/home/ann", "/home/ann/.local/share/tavik"},
      {"", "/", "/.local/share/tavik"},
      {"/", "", "/tavik"},
      {"", "", std::nullopt},
      {"", "home/ann", std::nullopt},
      {"data", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemoryHomePath({c.xdg, c.home}), c.path)
        << "XDG_DATA_HOME='" << c.xdg << "' HOME='" << c.home << "'";
  }
}

class LocateMemoryTest : public ::testing::Test {
 protected:
  std::string Current() const { return temp_.path() + "/cwd"; }
  // Must agree with Environment(): with XDG_DATA_HOME empty, the path is HOME followed by
  // .local/share/tavik.
  std::string Home() const { return temp_.path() + "/home/.local/share/tavik"; }
  HomeEnvironment Environment() const { return {"", temp_.path() + "/home"}; }

  TempDir temp_;
  FaultyFileSystem fs_;
  void SetUp() override { std::filesystem::create_directory(Current()); }
};

// Anything by a data file's name keeps the current directory, even what
// tavik will then refuse; a lock file or anything else does not.
TEST_F(LocateMemoryTest, TheCurrentDirectoryWhenItHoldsAnyDataFile) {
  WriteRawFile(Current(), ".tavik.lock", "");
  WriteRawFile(Current(), "notes.txt", "");
  EXPECT_FALSE(HoldsDataFile(Current(), fs_));
  for (const std::string name : {"people.TVK", "TAVIK.TXT", "ad.TVK"}) {
    // The link's target does not exist, so a check that followed links would miss it. The name
    // alone has to count.
    ASSERT_EQ(::symlink("nowhere", (Current() + "/" + name).c_str()), 0);
    EXPECT_TRUE(HoldsDataFile(Current(), fs_)) << name;
    const MemoryLocation location =
        LocateMemory(std::nullopt, Environment(), HomeUse::kCreate, fs_, Current());
    EXPECT_EQ(location.path, Current());
    EXPECT_EQ(location.source, Source::kCurrent);
    EXPECT_TRUE(location.created.empty());
    ::unlink((Current() + "/" + name).c_str());
  }
  // kCreate was passed each time, yet a current directory that qualifies must keep the home from
  // being made.
  EXPECT_FALSE(std::filesystem::exists(Home()));
}

TEST_F(LocateMemoryTest, ANamedDirectoryIsUsedAsItIs) {
  // The empty environment would give no home, which does not matter once a directory is named.
  const MemoryLocation location =
      LocateMemory(temp_.path() + "/none", {}, HomeUse::kCreate, fs_, Current());
  EXPECT_EQ(location.path, temp_.path() + "/none");
  EXPECT_EQ(location.source, Source::kNamed);
  EXPECT_FALSE(std::filesystem::exists(temp_.path() + "/none"));
  EXPECT_EQ(fs_.Count(), 0u) << "the disk is not even looked at";
}

// First use makes a private home with the whole data set; later uses, and a
// home that holds only part of a data set, change nothing.
TEST_F(LocateMemoryTest, TheHomeIsMadeOnFirstUseOnly) {
  MemoryLocation location =
      LocateMemory(std::nullopt, Environment(), HomeUse::kLookOnly, fs_, Current());
  EXPECT_EQ(location.path, Home());
  EXPECT_EQ(location.source, Source::kHome);
  // Looks at the topmost missing parent, so that a half-made path would be noticed too.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() + "/home")) << "look only";

  location = LocateMemory(std::nullopt, Environment(), HomeUse::kCreate, fs_, Current());
  EXPECT_EQ(location.path, Home());
  EXPECT_EQ(location.created, DataSetFileNames());
  EXPECT_EQ(ReadRawFile(Home(), "pause.TVK"), "50\r\n0\r\n10\r\n15\r\n0\r\n");
  // The parents made on the way must be as private as the home itself. The mask 0777 drops the
  // file type bits from st_mode.
  for (const std::string& dir : {temp_.path() + "/home/.local", Home()}) {
    struct stat info;
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }

  // Leaves the home partly filled and with changed content: the next call must neither restore
  // br.TVK nor reset people.TVK.
  WriteRawFile(Home(), "people.TVK", "Ann\r\n");
  ::unlink((Home() + "/br.TVK").c_str());
  location = LocateMemory(std::nullopt, Environment(), HomeUse::kCreate, fs_, Current());
  EXPECT_TRUE(location.created.empty());
  EXPECT_FALSE(std::filesystem::exists(Home() + "/br.TVK")) << "a used home is left as it is";
  EXPECT_EQ(ReadRawFile(Home(), "people.TVK"), "Ann\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(Current()));
}

// An empty home directory (the user emptied it to start afresh) is a first use.
TEST_F(LocateMemoryTest, AnEmptiedHomeIsMadeAgain) {
  std::filesystem::create_directories(Home());
  EXPECT_EQ(LocateMemory(std::nullopt, Environment(), HomeUse::kCreate, fs_, Current()).created,
            DataSetFileNames());
}

TEST_F(LocateMemoryTest, NoHomeOrOneThatCannotBeMade) {
  // Both values are relative, so neither can serve as a base and there is no path to try.
  EXPECT_THROW(LocateMemory(std::nullopt, {"rel", "also/rel"}, HomeUse::kCreate, fs_, Current()),
               NoMemoryHome);
  // In the way: a file where a directory of the path should be; a refused mkdir.
  WriteRawFile(temp_.path(), "home", "");
  try {
    LocateMemory(std::nullopt, Environment(), HomeUse::kCreate, fs_, Current());
    ADD_FAILURE() << "no error for a home below a file";
  } catch (const FileError& error) {
    // The message names the file in the way, not the full home path that was passed in.
    EXPECT_EQ(DescribeDataSetError(error, Home()),
              "cannot create directory " + temp_.path() + "/home: Not a directory");
  }
  ::unlink((temp_.path() + "/home").c_str());
  // The blocking file is gone by now, so the error can come only from the refused first mkdir.
  fs_.FailAt(1, EACCES, FsOp::kMakeDirectory);
  try {
    LocateMemory(std::nullopt, Environment(), HomeUse::kCreate, fs_, Current());
    ADD_FAILURE() << "no error for a refused mkdir";
  } catch (const FileError& error) {
    EXPECT_EQ(error.operation(), "create directory");
    EXPECT_EQ(error.error_number(), EACCES);
  }
}

}  // namespace
}  // namespace tavik
