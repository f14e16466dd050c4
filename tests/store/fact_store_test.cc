#include "store/fact_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory/matching.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"
#include "text/fixed_text.h"

namespace tavik {
namespace {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::ReadRawFile;
using testing::TempDir;
using testing::WriteRawFile;
using Lines = std::vector<std::string>;

const std::vector<std::string> kNames = {DataFileName(kFactLeftBase), DataFileName(kFactRightBase),
                                         DataFileName(kFactTellerBase)};

// Where the index comes from: built in this process, or read back from the
// side file by the next one.
enum class From { kBuilt, kSideFile };

class FactStoreTest : public ::testing::TestWithParam<From> {
 protected:
  void SetUp() override { NewProcess(); }

  // A fresh process on the same files: nothing known, the side file kept
  // whenever the facts are saved (even tiny ones).
  void NewProcess() {
    data_ = std::make_unique<DataDir>(dir_.path(), fs_);
    Store().set_persist_from(GetParam() == From::kSideFile ? 0 : UINT64_MAX);
  }
  FactStore& Store() { return FactStore::Of(*data_); }
  void Write(const Lines& three) {
    for (size_t f = 0; f < 3; ++f) WriteRawFile(dir_.path(), kNames[f], three[f]);
  }
  // Starts as the program does; with a side file, starts once more in a
  // new process, which takes the index from it.
  void Start() {
    Store().Start(*data_);
    if (GetParam() == From::kSideFile) {
      Store().Save(*data_);
      ASSERT_TRUE(HasSideFile());
      NewProcess();
      Store().Start(*data_);
    }
  }
  bool HasSideFile() const {
    struct stat info;
    return ::lstat((dir_.path() + "/" + std::string(kFactIndexName)).c_str(), &info) == 0;
  }

  // Every look-up agrees with a scan of the file's lines as a reader reads
  // them: the lines, and for is1 and is2 the count, every n-th line (and
  // one past) and all matches of every key asked.
  void ExpectAgrees(const Lines& asked) {
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(kNames[f]);
      const std::string bytes = ReadRawFile(dir_.path(), kNames[f]);
      const Lines lines = LinesOf(bytes, Line255::kCapacity, ReadStyle::kReadFirst);
      Store().Ready(*data_, f);
      ASSERT_EQ(Store().Lines(*data_, f), lines.size());
      for (uint32_t k = 1; k <= lines.size(); ++k) {
        EXPECT_EQ(Store().Line(*data_, f, k, Line255::kCapacity), lines[k - 1]) << "line " << k;
      }
      EXPECT_EQ(Store().Line(*data_, f, static_cast<uint32_t>(lines.size() + 1), 255), "");
      std::vector<uint32_t> all;
      for (uint32_t k = 1; k <= lines.size(); ++k) all.push_back(k);
      EXPECT_EQ(Store().Heads(*data_, f, all, Line255::kCapacity), lines);
      if (f == 2) continue;
      for (const std::string& key : asked) {
        std::vector<uint32_t> expected;
        for (uint32_t k = 1; k <= lines.size(); ++k) {
          if (SameKey(lines[k - 1], key)) expected.push_back(k);
        }
        EXPECT_EQ(Store().Count(*data_, f, key), static_cast<int32_t>(expected.size())) << key;
        EXPECT_EQ(Store().Matches(*data_, f, key), expected) << key;
        for (size_t n = 0; n <= expected.size() + 1; ++n) {
          EXPECT_EQ(Store().Nth(*data_, f, key, static_cast<int32_t>(n)),
                    n >= 1 && n <= expected.size() ? expected[n - 1] : 0)
              << key << " #" << n;
        }
      }
    }
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  std::unique_ptr<DataDir> data_;
};

INSTANTIATE_TEST_SUITE_P(Index, FactStoreTest, ::testing::Values(From::kBuilt, From::kSideFile),
                         [](const ::testing::TestParamInfo<From>& info) {
                           return info.param == From::kBuilt ? "Built" : "FromSideFile";
                         });

const Lines kKeys = {"the cat ",
                     "THE CAT ",
                     "a dog ",
                     "",
                     "x",
                     "abcdefghijklmnopqrstuvwxyz ",
                     "caf\xc3\xa9 ",
                     "ab\r",
                     "aaaaaaaaaaaaaaaaaaa\xc3\xa9"};

TEST_P(FactStoreTest, FindsWhatAScanOfTheLinesFinds) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file: one empty line", ""},
      {"one line", "the cat \r\n"},
      {"no final line end", "the cat \r\na dog "},
      {"bare line ends and empty lines", "the cat \n\n\na dog \n"},
      {"case differs", "The Cat \r\nTHE CAT \r\nthe cat \r\n"},
      {"keys agree on 20 bytes only",
       "abcdefghijklmnopqrstuvwxyz \r\nABCDEFGHIJKLMNOPQRST and more\r\nabcdefghijklmnopqrs\r\n"},
      {"two CRs: the reader keeps one", "ab\r\r\nab\r\n"},
      {"a CR at the end without a line end", "x\r\nab\r"},
      {"a long line", std::string(300, 'x') + "\r\nx\r\n"},
      {"utf-8, one character across the 20th byte",
       "caf\xc3\xa9 \r\nCAF\xc3\xa9 \r\naaaaaaaaaaaaaaaaaaa\xc3\xa9 and on\r\n"},
      {"NUL bytes", std::string("the\0cat \r\nthe cat \r\n", 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write({c.bytes, c.bytes, c.bytes});
    testing::WaitForNextTurn();
    NewProcess();
    Start();
    ExpectAgrees(kKeys);
  }
}

TEST_P(FactStoreTest, FollowsItsOwnAppendsAcrossRuns) {
  const struct {
    const char* name;
    Lines start;
  } cases[] = {
      {"lines ended by CR LF", {"the cat \r\n", "big \r\n", "Ann\r\n"}},
      {"empty files", {"", "", ""}},
      {"all ending without a line end", {"the cat ", "big ", "Ann"}},
      {"one ending without a line end (a torn fact)", {"the cat \r\nx ", "big \r\n", "Ann\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.start);
    testing::WaitForNextTurn();
    NewProcess();
    Start();
    for (int k = 0; k < 300; ++k) {
      Store().Append(*data_, {k % 3 == 0 ? "the cat " : "a dog " + std::to_string(k) + " ",
                              k % 2 == 0 ? "big " : "small ", k % 5 == 0 ? "Ann" : "Bob"});
      if (k == 150) {
        // The side file takes the appended lines at a conversation's end.
        Store().Save(*data_);
        NewProcess();
      }
    }
    ExpectAgrees({"the cat ", "a dog 4 ", "a dog 299 ", "big ", "small ", "nothing "});
    Store().Save(*data_);
    NewProcess();
    ExpectAgrees({"the cat ", "a dog 299 ", "small "});
  }
}

TEST_P(FactStoreTest, ARemovalLeavesAnIndexOfTheNewFiles) {
  // CR LF files, whose index is carried over; bare line ends and files of
  // other lengths than is1, which are indexed as written.
  const struct {
    const char* name;
    Lines start;
  } cases[] = {
      {"in the form a removal writes", {"", "", ""}},
      {"bare line ends, is2 longer, is3 shorter", {"x \n", "y \nextra \nmore \n", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string is1 = c.start[0], is2 = c.start[1], is3 = c.start[2];
    for (int k = 1; k <= 40; ++k) {
      is1 += k % 4 == 0 ? "the cat \r\n" : "line " + std::to_string(k) + " \r\n";
      is2 += k % 3 == 0 ? "big \r\n" : "small \r\n";
    }
    Write({is1, is2, is3 + "Ann\r\n"});
    testing::WaitForNextTurn();
    NewProcess();
    Start();
    // Appended lines too, so that both the base and the tail move up.
    for (int k = 0; k < 6; ++k) Store().Append(*data_, {"the cat ", k % 2 ? "big " : "red ", "Cy"});
    // No fact "the cat" is what a removal named is left.
    const auto remaining = [&](const std::string& predicate) {
      const Lines is1_lines =
          LinesOf(ReadRawFile(dir_.path(), kNames[0]), 255, ReadStyle::kReadFirst);
      const Lines is2_lines =
          LinesOf(ReadRawFile(dir_.path(), kNames[1]), 255, ReadStyle::kReadFirst);
      int n = 0;
      for (size_t k = 0; k < is1_lines.size() && k < is2_lines.size(); ++k) {
        n += SameKey(is1_lines[k], "the cat ") && SameKey(is2_lines[k], predicate);
      }
      return n;
    };
    ASSERT_GT(remaining("big "), 0);
    Store().Remove(*data_, "THE CAT ", "big ");
    ExpectAgrees({"the cat ", "line 2 ", "line 41 ", "big ", "small ", "red "});
    EXPECT_EQ(remaining("big "), 0);
    // What is known of the new files' lines is right: the next fact is
    // appended to them as they are, with nothing cut.
    Lines before;
    for (const std::string& name : kNames) before.push_back(ReadRawFile(dir_.path(), name));
    Store().Append(*data_, {"late ", "fact ", "Di"});
    EXPECT_EQ(ReadRawFile(dir_.path(), kNames[0]), before[0] + "late \r\n");
    EXPECT_EQ(ReadRawFile(dir_.path(), kNames[1]), before[1] + "fact \r\n");
    EXPECT_EQ(ReadRawFile(dir_.path(), kNames[2]), before[2] + "Di\r\n");
    ASSERT_GT(remaining("red "), 0);
    Store().Remove(*data_, "the cat ", "red ");
    Store().Save(*data_);
    NewProcess();
    ExpectAgrees({"the cat ", "line 5 ", "big ", "red "});
    EXPECT_EQ(remaining("red "), 0);
  }
}

// Puts `bytes` in place of the file's, keeping its size and modification
// time: only the change time and the bytes tell.
void EditKeepingSizeAndTime(const std::string& path, std::string_view bytes) {
  testing::EditKeepingSizeAndTime(path, bytes);
}

TEST(FactSideFileTest, IsTakenOnlyForTheFilesItDescribes) {
  TempDir dir;
  const auto start = [&] {
    auto data = std::make_unique<DataDir>(dir.path());
    FactStore::Of(*data).set_persist_from(0);
    FactStore::Of(*data).Start(*data);
    return data;
  };
  const auto write = [&](const Lines& three) {
    for (size_t f = 0; f < 3; ++f) WriteRawFile(dir.path(), kNames[f], three[f]);
    testing::WaitForNextTurn();
  };
  const std::string side = dir.path() + "/" + std::string(kFactIndexName);
  const auto count = [&](const DataDir& data, std::string_view key) {
    FactStore::Of(data).Ready(data, 0);
    return FactStore::Of(data).Count(data, 0, key);
  };
  const Lines facts = {"cats \r\ndogs \r\n", "nice \r\ncats \r\n", "Bob\r\nAnn\r\n"};

  const struct {
    const char* name;
    std::function<void()> damage;
    int cats, dogs, rats;  // the facts about each after the damage
  } cases[] = {
      {"as saved", [] {}, 1, 1, 0},
      {"is1 edited, same size and time",
       [&] { EditKeepingSizeAndTime(dir.path() + "/" + kNames[0], "rats \r\ndogs \r\n"); }, 0, 1,
       1},
      {"is1 replaced, same size and time",
       [&] {
         WriteRawFile(dir.path(), "new", "rats \r\nrats \r\n");
         struct stat before;
         ::stat((dir.path() + "/" + kNames[0]).c_str(), &before);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, (dir.path() + "/new").c_str(), times, 0);
         ::rename((dir.path() + "/new").c_str(), (dir.path() + "/" + kNames[0]).c_str());
       },
       0, 0, 2},
      {"a page of the index damaged",
       [&] {
         std::string bytes = ReadRawFile(dir.path(), kFactIndexName);
         for (size_t i = 4096; i < bytes.size() && i < 8192; ++i) bytes[i] = '\x5a';
         WriteRawFile(dir.path(), kFactIndexName, bytes);
       },
       1, 1, 0},
      {"the header damaged",
       [&] {
         std::string bytes = ReadRawFile(dir.path(), kFactIndexName);
         bytes[100] ^= 1;
         WriteRawFile(dir.path(), kFactIndexName, bytes);
       },
       1, 1, 0},
      {"cut short", [&] { ASSERT_EQ(::truncate(side.c_str(), 5000), 0); }, 1, 1, 0},
      {"empty", [&] { WriteRawFile(dir.path(), kFactIndexName, ""); }, 1, 1, 0},
      {"a directory",
       [&] {
         ::unlink(side.c_str());
         ::mkdir(side.c_str(), 0755);
       },
       1, 1, 0},
      {"a link to another directory's index",
       [&] {
         TempDir other;
         for (size_t f = 0; f < 3; ++f) WriteRawFile(other.path(), kNames[f], "rats \r\n");
         auto there = std::make_unique<DataDir>(other.path());
         FactStore::Of(*there).set_persist_from(0);
         FactStore::Of(*there).Start(*there);
         ::unlink(side.c_str());
         ::rename((other.path() + "/" + std::string(kFactIndexName)).c_str(),
                  (dir.path() + "/elsewhere").c_str());
         ASSERT_EQ(::symlink("elsewhere", side.c_str()), 0);
       },
       1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::rmdir(side.c_str());
    ::unlink(side.c_str());
    write(facts);
    ASSERT_EQ(count(*start(), "cats "), 1);  // builds and keeps the index
    struct stat info;
    ASSERT_EQ(::lstat(side.c_str(), &info), 0);
    c.damage();
    const auto data = start();
    EXPECT_EQ(count(*data, "cats "), c.cats);
    EXPECT_EQ(count(*data, "dogs "), c.dogs);
    EXPECT_EQ(count(*data, "rats "), c.rats);
  }
}

TEST(FactStoreCallsTest, ALookUpAfterTheStartReadsAFewPagesAndATurnLooksOnce) {
  TempDir dir;
  std::string is1, is2, is3;
  for (int k = 0; k < 20000; ++k) {
    is1 += "subject " + std::to_string(k % 1000) + " \r\n";
    is2 += "predicate " + std::to_string(k % 13) + " \r\n";
    is3 += "Ann\r\n";
  }
  for (const auto& [name, bytes] :
       {std::pair{kNames[0], is1}, std::pair{kNames[1], is2}, std::pair{kNames[2], is3}}) {
    WriteRawFile(dir.path(), name, bytes);
  }
  testing::WaitForNextTurn();
  {
    DataDir first(dir.path());
    FactStore::Of(first).set_persist_from(0);
    FactStore::Of(first).Start(first);
  }
  FaultyFileSystem fs;
  DataDir data(dir.path(), fs);
  FactStore& store = FactStore::Of(data);
  store.Start(data);
  store.Ready(data, 0);
  store.Ready(data, 1);
  ASSERT_EQ(store.Count(data, 0, "subject 5 "), 20);
  ASSERT_EQ(store.Nth(data, 0, "subject 5 ", 3), 2006u);
  ASSERT_EQ(store.Line(data, 1, 2006, 255), "predicate " + std::to_string(2005 % 13) + " ");
  // The header, the page checksums, the ends of the files, a few pages of
  // the index and one line: no pass over a file.
  EXPECT_LT(fs.Count(FsOp::kReadAt), 20u);
  EXPECT_EQ(fs.Count(FsOp::kRead), 0u);

  const size_t stats = fs.Count(FsOp::kStatus), opens = fs.Count(FsOp::kOpen);
  {
    DataWork turn(data);
    for (int k = 0; k < 3; ++k) {
      store.Ready(data, 0);
      store.Ready(data, 1);
      store.Count(data, 0, "subject 6 ");
      store.Count(data, 1, "subject 6 ");
    }
  }
  EXPECT_EQ(fs.Count(FsOp::kStatus) - stats, 2u) << "is1 and is2, once each";
  EXPECT_EQ(fs.Count(FsOp::kOpen) - opens, 0u) << "the files stay open";
}

TEST(FactStoreFaultsTest, KilledAtAnyStepOfKeepingTheIndexTheNextRunAnswersAsTheFiles) {
  TempDir dir;
  FaultyFileSystem fs;
  const Lines facts = {"cats \r\ndogs \r\n", "nice \r\ncats \r\n", "Bob\r\nAnn\r\n"};
  // A run that builds the index, appends a fact and removes one, keeping
  // the side file each time.
  const auto run = [&] {
    DataDir data(dir.path(), fs);
    FactStore& store = FactStore::Of(data);
    store.set_persist_from(0);
    RecoverDataFiles(data);
    store.Start(data);
    store.Append(data, {"rats ", "nice ", "Cy"});
    store.Save(data);
    store.Remove(data, "dogs ", "cats ");
    store.Save(data);
  };
  // The files settle before each run, as a run finds them: one that starts
  // on files written just before it takes another path (more reads) when
  // it happens to be slow enough for them to settle on its way, and the
  // steps to kill at are counted on one run for all.
  const auto reset = [&] {
    for (size_t f = 0; f < 3; ++f) WriteRawFile(dir.path(), kNames[f], facts[f]);
    ::unlink((dir.path() + "/" + std::string(kFactIndexName)).c_str());
    testing::WaitForNextTurn();
  };
  reset();
  fs.Revive();
  run();
  const size_t steps = fs.Count();
  ASSERT_GT(steps, 20u);
  for (size_t n = 1; n <= steps; ++n) {
    reset();
    fs.Revive();
    fs.KillAt(n);
    testing::RunUntilKilled(fs, run, n);
    const std::string step = n <= fs.Log().size() ? fs.Log()[n - 1] : "?";
    fs.Revive();
    // The next run answers as a scan of the files it finds.
    DataDir data(dir.path(), fs);
    FactStore& store = FactStore::Of(data);
    RecoverDataFiles(data);
    store.Start(data);
    const std::string is1 = ReadRawFile(dir.path(), kNames[0]);
    const Lines lines = LinesOf(is1, 255, ReadStyle::kReadFirst);
    for (const char* key : {"cats ", "dogs ", "rats "}) {
      store.Ready(data, 0);
      EXPECT_EQ(store.Count(data, 0, key),
                std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return SameKey(line, key); }))
          << "killed at " << step << ": " << key;
    }
    std::vector<std::string> entries;
    PosixFileSystem().ListDirectory(dir.path(), entries);
    for (const std::string& entry : entries) {
      EXPECT_FALSE(entry.starts_with(ScratchNameFor(""))) << "killed at " << step;
    }
  }
}

}  // namespace
}  // namespace tavik
