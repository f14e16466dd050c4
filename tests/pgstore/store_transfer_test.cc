#include "pgstore/store_transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "home/data_set.h"
#include "pgstore/pg_memory.h"
#include "support/fakes.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using ::tavik::testing::TempDir;

void WriteFile(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// Imports `from`, exports into a new directory and requires the same files.
void ExpectRoundTrip(const std::string& url, const std::string& from) {
  PgConnection connection(url);
  ImportStore(DataDir(from), connection);
  TempDir to;
  ExportStore(connection, DataDir(to.path()));
  const auto before = MemoryFilesOf(from), after = MemoryFilesOf(to.path());
  EXPECT_EQ(before.size(), after.size());
  for (const auto& [name, bytes] : before) {
    ASSERT_TRUE(after.contains(name)) << name << " was not exported";
    EXPECT_EQ(after.at(name), bytes) << name;
  }
}

TEST(StoreTransfer, ANewDataSetRoundTrips) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TempDir from;
  CreateDataSet(from.path());
  ExpectRoundTrip(url, from.path());
}

TEST(StoreTransfer, OddBytesAndLineEndsRoundTrip) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TempDir from;
  CreateDataSet(from.path());
  const std::string claim = std::string(64, 'a') + " Ann";
  WriteFile(from.path(), "sr.TVK", "HELLO\nbare LF\r\nnot UTF-8 \xff\r\nno line end");
  WriteFile(from.path(), "nouns.TVK", std::string("nul \0 inside\r\n", 14) + "\r\n\r\n");
  WriteFile(from.path(), "br.TVK", "\r\none\r\nONE\r\n");  // a key twice
  WriteFile(from.path(), ".tavik-names", claim + "\r\nnot a claim\r\n");
  WriteFile(from.path(), "is1.TVK", "Bob \r\ncaf\xc3\xa9\r\n");
  WriteFile(from.path(), "is2.TVK", "nice \r\n\x0eodd\r\n");
  WriteFile(from.path(), "is3.TVK", "Ann\r\nBob\r\n");
  WriteFile(from.path(), "TAVIK.TXT", "\r\n***Talking to: Ann\r\nANN> hi\r\n");
  ExpectRoundTrip(url, from.path());

  // What the store reads is what the files say.
  PgMemory store(url);
  EXPECT_EQ(store.Recall(SmallMemory::kLearnedReplies, 100, ReadStyle::kTestFirst),
            (std::vector<std::string>{"HELLO", "bare LF", "not UTF-8 \xff", "no line end"}));
  EXPECT_EQ(store.FactCount(), 2u);
  EXPECT_EQ(store.NthFactAbout(FactPart::kSubject, "bob ", 1), 1u);  // numbers are line numbers
  EXPECT_EQ(store.FactText(FactPart::kPredicate, 2, 100), "\x0eodd");
  EXPECT_EQ(store.CountFactsAbout(FactPart::kSubject, "CAF\xc3\xa9"), 1);
}

TEST(StoreTransfer, AConversationsFilesRoundTrip) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TempDir from;
  CreateDataSet(from.path());
  // No typing delay, so the conversation takes no time.
  std::string settings = MemoryFilesOf(from.path()).at("pause.TVK");
  WriteFile(from.path(), "pause.TVK", "0" + settings.substr(settings.find('\r')));
  const std::string command = "printf '%s\\n' Ann hello 'my dog is very cute' 'what is my dog' "
                              "'Bob is funny' 'you are silly' 'bye now' Bob 'what is my dog' bye | '" +
                              std::string(TAVIK_PROGRAM) + "' -C '" + from.path() +
                              "' --seed 16 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_NE(MemoryFilesOf(from.path()).at("is1.TVK"), "");  // the conversation taught facts
  ExpectRoundTrip(url, from.path());
}

TEST(StoreTransfer, AnImportReplacesEverythingAndNoClaimsMeansNoClaimsFile) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  {
    PgMemory store(url);
    store.Keep(SmallMemory::kNameClaims, {std::string(64, 'b') + " Bob"});
    store.TellFact({"old", "fact", "x"});
    store.OpenTranscript()->WriteLine("old line");
  }
  TempDir from;
  CreateDataSet(from.path());
  TempDir to;
  WriteFile(to.path(), ".tavik-names", "stale\r\n");
  PgConnection connection(url);
  // Only into an empty store: this one holds a memory, which stays.
  EXPECT_FALSE(ImportStore(DataDir(from.path()), connection, /*only_into_empty=*/true));
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(PgMemory(url).FactCount(), 1u);
  EXPECT_TRUE(ImportStore(DataDir(from.path()), connection));
  ExportStore(connection, DataDir(to.path()));
  EXPECT_EQ(MemoryFilesOf(to.path()), MemoryFilesOf(from.path()));
  EXPECT_FALSE(fs::exists(to.path() + "/.tavik-names"));
  PgMemory store(url);
  EXPECT_EQ(store.FactCount(), 0u);
  store.TellFact({"new", "fact", "x"});
  EXPECT_EQ(store.NthFactAbout(FactPart::kSubject, "new", 1), 1u);  // numbering starts again
}

TEST(StoreTransfer, AFailedImportChangesNothing) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  {
    PgMemory store(url);
    store.Keep(SmallMemory::kNouns, {"cat"});
    store.TellFact({"kept", "fact", "x"});
  }
  TempDir from;
  CreateDataSet(from.path());
  fs::remove(from.path() + "/is2.TVK");
  fs::create_directory(from.path() + "/is2.TVK");  // not a file: the read fails
  PgConnection connection(url);
  EXPECT_THROW(ImportStore(DataDir(from.path()), connection), FileError);
  EXPECT_FALSE(connection.InTransaction());
  PgMemory store(url);
  EXPECT_EQ(store.FactCount(), 1u);
  EXPECT_EQ(store.Recall(SmallMemory::kNouns, 100, ReadStyle::kTestFirst), std::vector<std::string>{"cat"});
}

}  // namespace
}  // namespace tavik
