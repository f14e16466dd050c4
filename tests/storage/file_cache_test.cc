/*
 * Checks when content kept in memory may stand in for reading a file again, and when the file must
 * be read afresh. The FileCacheTest cases hand the cache stat results and read times of their own
 * making, so they need neither a disk nor waiting, and judge it by what Find returns. The
 * OutsideEditsTest cases work on real files through the data-file functions: content is kept, the
 * file is changed with its size and modification time preserved, and the next operation must show
 * the change. There the waits between the steps matter, because file times move in steps.
 */
#include "storage/file_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::EditKeepingSizeAndTime;
using testing::ReadRawFile;
using testing::TempDir;
using testing::WaitForNextTurn;
using testing::WriteDataSet;
using testing::WriteRawFile;

// ---- When kept content is trusted (stamps made up) ----

timespec At(time_t seconds, long nanos) {
  return timespec{seconds, nanos};
}

// Device and inode stay the same by default, so two stamps describe one file and differ only in
// the size and times given.
struct stat Stamp(off_t size, timespec mtime, timespec ctime, ino_t ino = 7) {
  struct stat info {};
  info.st_mode = S_IFREG | 0644;
  info.st_dev = 1;
  info.st_ino = ino;
  info.st_size = size;
  info.st_mtim = mtime;
  info.st_ctim = ctime;
  return info;
}

// A second change within the same timestamp step would leave the stat result as it was, so a read
// too close to the change proves nothing. With the change at 100.500 s, reads 5 ms and 20 ms later
// must miss and one 30 ms later must hit.
TEST(FileCacheTest, TrustsWhatWasReadOnlyOnceTheLastChangeIsOlderThanATimestampStep) {
  const timespec changed = At(100, 500'000'000);
  const struct stat info = Stamp(3, changed, changed);
  const struct {
    const char* name;
    timespec read_at;
    bool trusted;
  } cases[] = {
      {"read in the same step as the change", At(100, 505'000'000), false},
      {"read at the end of the window", At(100, 520'000'000), false},
      {"read after the window", At(100, 530'000'000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileCache cache;
    cache.KeepRead("f", "abc", info, c.read_at);
    EXPECT_EQ(cache.Find("f", info) != nullptr, c.trusted);
  }

  // Times in whole seconds: three seconds must have passed.
  const struct stat coarse = Stamp(3, At(100, 0), At(100, 0));
  // Both times have zero nanoseconds here, so the short window above is not enough: a read two
  // seconds after the change still misses, and one a nanosecond past three seconds hits.
  FileCache cache;
  cache.KeepRead("f", "abc", coarse, At(102, 0));
  EXPECT_EQ(cache.Find("f", coarse), nullptr);
  cache.KeepRead("f", "abc", coarse, At(103, 1));
  EXPECT_NE(cache.Find("f", coarse), nullptr);
}

TEST(FileCacheTest, AnyChangeOfIdentitySizeOrTimesIsAMiss) {
  const timespec t = At(100, 0);
  // The times are almost a second older than the read and have nonzero nanoseconds, so this entry
  // counts as settled and the first lookup hits. Each variation below starts again from this
  // stamp, so that a single field differs.
  const struct stat kept = Stamp(3, At(99, 1), At(99, 2));
  FileCache cache;
  cache.KeepRead("f", "abc", kept, t);
  ASSERT_NE(cache.Find("f", kept), nullptr);
  struct stat other = kept;
  other.st_ino = 8;
  EXPECT_EQ(cache.Find("f", other), nullptr);
  other = kept;
  other.st_size = 4;
  EXPECT_EQ(cache.Find("f", other), nullptr);
  other = kept;
  other.st_mtim = At(99, 3);
  EXPECT_EQ(cache.Find("f", other), nullptr);
  other = kept;
  other.st_ctim = At(99, 3);  // same size and mtime, set back by hand
  EXPECT_EQ(cache.Find("f", other), nullptr);
  other = kept;
  other.st_mode = S_IFIFO | 0644;
  EXPECT_EQ(cache.Find("f", other), nullptr);
  EXPECT_EQ(cache.Find("g", kept), nullptr);
  // Content that does not add up to the size was read while the file grew.
  cache.KeepRead("f", "ab", kept, t);
  // Two bytes were handed over with a size of 3, so even the stamp that hit at the start must miss
  // now.
  EXPECT_EQ(cache.Find("f", kept), nullptr);
}

TEST(FileCacheTest, OwnWritesAreKnownAtOnce) {
  // A replacement: the rename moves the ctime to a time up to just after it.
  FileCache cache;
  const struct stat scratch = Stamp(3, At(100, 10), At(100, 10));
  // The last argument bounds the change times accepted as the rename's own. The scratch file has a
  // ctime of 10 ns past the second and the bound is 50 ns: a ctime of 40 is taken for the rename,
  // one of 60 for a later change.
  cache.KeepReplaced("f", std::make_shared<CachedFile>("abc"), scratch, At(100, 50));
  struct stat renamed = scratch;
  renamed.st_ctim = At(100, 40);
  ASSERT_NE(cache.Find("f", renamed), nullptr);
  EXPECT_EQ(cache.Find("f", renamed)->bytes(), "abc");
  struct stat later = scratch;
  later.st_ctim = At(100, 60);  // changed again after the rename
  EXPECT_EQ(cache.Find("f", later), nullptr);

  // An append to content read a moment ago through the same descriptor.
  FileCache appended;
  const struct stat before = Stamp(3, At(100, 10), At(100, 10));
  // Read 1 ns after the change, the content is not yet findable, so the returned pointer is what
  // gives the append below its base.
  const auto content = appended.KeepRead("g", "abc", before, At(100, 11));
  ASSERT_EQ(appended.Find("g", before), nullptr);  // not settled
  const struct stat after = Stamp(6, At(100, 20), At(100, 20));
  // The old 3 bytes and the 3 appended ones add up to the new size of 6, so the joined content is
  // findable at once. In the shared case below the size is 9, which leaves 3 bytes unaccounted
  // for, and the lookup misses.
  appended.KeepAppended("g", content.get(), "def", after, /*read_now=*/true);
  ASSERT_NE(appended.Find("g", after), nullptr);
  EXPECT_EQ(appended.Find("g", after)->bytes(), "abcdef");
  // Someone else appended too: the size tells.
  FileCache shared;
  const auto old = shared.KeepRead("h", "abc", before, At(100, 11));
  shared.KeepAppended("h", old.get(), "def", Stamp(9, At(100, 20), At(100, 20)), true);
  EXPECT_EQ(shared.Find("h", Stamp(9, At(100, 20), At(100, 20))), nullptr);
}

// ---- Edits from outside between two operations, on real files ----

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Puts a new file of the same size and modification time in its place.
void ReplaceKeepingSizeAndTime(const std::string& path, std::string_view bytes) {
  // The size is not checked here, so the caller must pass exactly as many bytes as the file holds.
  const struct stat before = StatOf(path);
  const std::string other = path + ".new";
  WriteRawFile(std::string(), other, bytes);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // The time is set back before the rename, so the new file already carries the old modification
  // time when it appears under the path. Its inode and change time are what give it away.
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
}

TEST(OutsideEditsTest, EveryDataFileEditedBetweenTwoOperationsIsReadAfresh) {
  const std::vector<std::string> names = {
      DataFileName(kBlindResponsesBase), DataFileName(kLearnedRepliesBase),
      DataFileName(kNounsBase),          DataFileName(kSentenceFramesBase),
      DataFileName(kFactLeftBase),       DataFileName(kFactRightBase),
      DataFileName(kFactTellerBase),     DataFileName(kPeopleBase),
      DataFileName(kAdjectivesBase),     DataFileName(kSettingsBase)};
  enum class Kept { kWrittenHere, kReadSettled };
  enum class Edit { kInPlace, kNewFile };
  for (const Kept kept : {Kept::kWrittenHere, Kept::kReadSettled}) {
    for (const Edit edit : {Edit::kInPlace, Edit::kNewFile}) {
      TempDir dir;
      WriteDataSet(dir.path());
      const DataDir data(dir.path());
      for (const std::string& name : names) {
        SCOPED_TRACE(name + (kept == Kept::kWrittenHere ? ", written here" : ", read settled") +
                     (edit == Edit::kInPlace ? ", edited in place" : ", replaced"));
        if (kept == Kept::kWrittenHere) {
          RewriteFile(data, name, {"first", "second"});
        } else {
          WriteRawFile(dir.path(), name, CrLf({"first", "second"}));
          // Lets the write grow older than the timestamp window; read at once, the content would
          // not be trusted and the check for kept content would fail.
          WaitForNextTurn();
        }
        ASSERT_EQ(ReadLines(data, name, 80, ReadStyle::kTestFirst),
                  (std::vector<std::string>{"first", "second"}));
        // Without this check the test would also pass with a cache that never keeps anything.
        ASSERT_NE(KeptContent(data, name), nullptr) << "the content is not kept";
        // Moves the clock past the kept change time. An edit within the same step could leave an
        // identical stat result, which no comparison could tell apart.
        WaitForNextTurn();
        const std::string path = data.PathOf(name);
        if (edit == Edit::kInPlace) {
          // Both texts are 15 bytes long: 7 and 8 before, then 7, 7 and the lone "d", which has no
          // line end and is still read as a line.
          EditKeepingSizeAndTime(path, CrLf({"FIRST", "secon"}) + "d");
        } else {
          ReplaceKeepingSizeAndTime(path, CrLf({"FIRST", "secon"}) + "d");
        }
        EXPECT_EQ(ReadLines(data, name, 80, ReadStyle::kTestFirst),
                  (std::vector<std::string>{"FIRST", "secon", "d"}));
        // A rewrite with the content the file had before the edit is not
        // skipped.
        RewriteFile(data, name, {"first", "second"});
        EXPECT_EQ(ReadRawFile(dir.path(), name), CrLf({"first", "second"}));
      }
    }
  }
}

TEST(OutsideEditsTest, AJointAppendAfterAnEditSeesTheEditedFiles) {
  TempDir dir;
  WriteDataSet(dir.path());
  const DataDir data(dir.path());
  const std::vector<std::string> names = {"a.TVK", "b.TVK"};
  for (const std::string& name : names) WriteRawFile(dir.path(), name, "");
  AppendLinesTogether(data, {{"a.TVK", "one"}, {"b.TVK", "uno"}});
  WaitForNextTurn();
  // Same size, same time: "one" becomes "two" behind the cache's back.
  EditKeepingSizeAndTime(data.PathOf("a.TVK"), "two\r\n");
  AppendLinesTogether(data, {{"a.TVK", "three"}, {"b.TVK", "tres"}});
  // Extending a stale "one" would give 12 bytes, the same as the edited file with its new line, so
  // the size could not reveal the mistake; the first line does. The raw read after it checks the
  // disk itself.
  EXPECT_EQ(ReadLines(data, "a.TVK", 80, ReadStyle::kTestFirst),
            (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(ReadRawFile(dir.path(), "a.TVK"), CrLf({"two", "three"}));
}

}  // namespace
}  // namespace tavik
