// The two stores keep the same memory: each sequence of operations, run on
// a FileMemory in a data directory and on a PgMemory, gives the same
// answers, and the PgMemory's export is byte for byte the directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "home/data_set.h"
#include "pgstore/pg_memory.h"
#include "pgstore/store_transfer.h"
#include "store/file_memory.h"
#include "support/fakes.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

using ::tavik::testing::TempDir;
using Ops = std::function<void(MemoryStore&)>;

const std::string kMark(1, kMarkChar);
const std::string kClaim = std::string(64, 'c') + " Ann";

// The name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
struct Sequence {
  const char* name;
  Ops ops;
};

// Each sequence runs once on either store, so it must do the same both times and go through
// MemoryStore alone.
const Sequence kSequences[] = {
    {"SmallMemories",
     [](MemoryStore& s) {
       s.Keep(SmallMemory::kLearnedReplies, {"HELLO", "hi there", "HOW ARE YOU", "fine"});
       s.Keep(SmallMemory::kBlindResponses, {"", "What is my dog", "Bob is funny"});
       s.Keep(SmallMemory::kNouns, {"dog", "caf\xc3\xa9", "not UTF-8 \xff"});
       s.Keep(SmallMemory::kPeople, {"Ann", "Bob"});
       s.Keep(SmallMemory::kSentenceFrames, {"my", "is nice"});
       // Replaces one reply in the middle after other memories were written, so changing a stored
       // line is compared as well as adding one.
       s.Keep(SmallMemory::kLearnedReplies, {"HELLO", "hi again", "HOW ARE YOU", "fine"});
       s.Keep(SmallMemory::kNameClaims, {kClaim});
     }},
    {"FactsToldAndForgotten",
     [](MemoryStore& s) {
       s.TellFact({"Bob ", "nice ", "Ann"});
       s.TellFact({"bob ", "tall ", "Cy"});
       s.TellFact({"My dog ", "very cute ", "Ann"});
       s.TellFact({"BOB ", "nice ", "Dee"});
       // Matches by key and removes the first and the last of the four facts, leaving "tall" and
       // "very cute". The facts told next show whether both stores place new ones alike after a
       // removal.
       s.ForgetFacts("bob ", "NICE ");
       s.TellFact({"Ann ", kMark + "kind ", "Bob"});
       s.TellFact({"abcdefghijklmnopqrstuvwxyz ", "long ", "Ann"});
     }},
    {"ForgetTogether",
     [](MemoryStore& s) {
       s.Keep(SmallMemory::kPeople, {"Ann", "Bob", "Cy"});
       s.TellFact({"Bob ", "nice ", "Ann"});
       s.TellFact({"Cy ", "loud ", "Bob"});
       s.TellFact({"dog ", "soft ", "Ann"});
       // The numbers come from the same store that uses them. "ann" finds the first and third
       // facts, so Cy's is left, and the people shrink to Bob and Cy in the same call.
       s.ForgetTogether(s.FactsWith(FactPart::kTeller, "ann"), {{SmallMemory::kPeople, {"Bob", "Cy"}}});
       s.TellFact({"Cy ", "quiet ", "Cy"});
     }},
    {"UnitsAndTheTranscript",
     [](MemoryStore& s) {
       auto transcript = s.OpenTranscript();
       s.BeginWork();
       s.Keep(SmallMemory::kNouns, {"cat"});
       s.TellFact({"cat ", "soft ", "Ann"});
       transcript->WriteLine("ANN> the cat is soft");
       transcript->WriteLine("TAVIK> I see.");
       s.EndWork();
       s.BeginWork();
       s.Keep(SmallMemory::kNouns, {"cat", "dog"});
       s.Keep(SmallMemory::kSettings, {"0", "5", "10", "15", "1"});
       transcript->WriteLine("ANN> bye");
       s.EndWork();
       transcript->Close();
     }},
};

// What a store answers after a sequence, as text to compare.
std::string Answers(MemoryStore& s) {
  std::ostringstream out;
  for (const SmallMemory memory : kAllSmallMemories) {
    if (memory == SmallMemory::kAdjectives) continue;  // the same shipped list in both
    out << FileNameOf(memory) << ":";
    // The name claims are read whole (Contents), never recalled.
    if (memory != SmallMemory::kNameClaims) {
      // A width of 10 also compares the cutting: "HOW ARE YOU" comes out as "HOW ARE YO". The byte
      // count after it covers the full content, and an empty memory shows as one empty line.
      for (const std::string& line : s.Recall(memory, 10, ReadStyle::kReadFirst)) out << " [" << line << "]";
    }
    out << " bytes=" << s.Contents(memory)->bytes().size() << "\n";
  }
  out << "facts=" << s.FactCount() << "\n";
  for (const FactPart side : {FactPart::kSubject, FactPart::kPredicate}) {
    for (const char* key : {"bob ", "ann ", "cy ", "my dog ", "nice ", "soft ", "ABCDEFGHIJKLMNOPQRST",
                            "nobody "}) {
      const int32_t count = s.CountFactsAbout(side, key);
      out << static_cast<int>(side) << " " << key << " count=" << count;
      // Goes one past the count, so that the answer for a fact that is not there is compared too.
      for (int32_t n = 1; n <= count + 1; ++n) {
        const uint32_t number = s.NthFactAbout(side, key, n);
        out << " {" << s.FactText(FactPart::kSubject, number, 80) << "|"
            << s.FactText(FactPart::kPredicate, number, 5) << "|" << s.FactText(FactPart::kTeller, number, 80)
            << "}";
      }
      std::vector<std::string> others;
      for (const Word20& other : s.OtherSideKeys(side, key)) others.push_back(other.str());
      // Sorted and without repeats, so the stores are compared on which keys they give, not on
      // their order or how often each comes.
      std::sort(others.begin(), others.end());
      others.erase(std::unique(others.begin(), others.end()), others.end());
      for (const std::string& other : others) out << " <" << other << ">";
      out << "\n";
    }
  }
  return out.str();
}


class StoreContract : public ::testing::TestWithParam<Sequence> {};

TEST_P(StoreContract, BothStoresAnswerAlikeAndExportTheSameFiles) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TempDir files, exported;
  CreateDataSet(files.path());
  {
    PgConnection connection(url);
    // Has to come before the sequence runs: the file store works in this same directory, and a
    // later import would start the database from files already changed.
    ImportStore(DataDir(files.path()), connection);
  }
  FileMemory file_store{DataDir(files.path())};
  PgMemory pg_store(url);
  file_store.StartFacts();
  pg_store.StartFacts();
  GetParam().ops(file_store);
  GetParam().ops(pg_store);
  EXPECT_EQ(Answers(pg_store), Answers(file_store));
  // Goes to a second directory, so the files written by the file store stay as they are for the
  // comparison.
  ExportStore(pg_store.connection(), DataDir(exported.path()));
  const auto want = MemoryFilesOf(files.path()), got = MemoryFilesOf(exported.path());
  for (const auto& [name, bytes] : want) {
    // Stops the test here when a file is missing, as the at() below would throw. The second loop
    // looks the other way, for files that only the export has.
    ASSERT_TRUE(got.contains(name)) << name;
    EXPECT_EQ(got.at(name), bytes) << name;
  }
  for (const auto& [name, bytes] : got) EXPECT_TRUE(want.contains(name)) << name << " exported, not in the files";
}

// Names each case after its sequence, where GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Sequences, StoreContract, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
