#include "memory/forget_person.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/name_claims.h"
#include "memory/sha256.h"
#include "storage/data_names.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"
#include "support/file_memory_calls.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::ReadRawFile;
using testing::WriteRawFile;

// is1, is2, is3 and people.TVK.
const std::vector<std::string> kFiles = {DataFileName(kFactLeftBase), DataFileName(kFactRightBase),
                                         DataFileName(kFactTellerBase), DataFileName(kPeopleBase)};
using Files = std::vector<std::string>;

class ForgetPersonTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::WriteDataSet(dir_.path()); }
  void Write(const Files& contents) {
    for (size_t k = 0; k < kFiles.size(); ++k) WriteRawFile(dir_.path(), kFiles[k], contents[k]);
  }
  Files Read() const {
    Files contents;
    for (const std::string& name : kFiles) contents.push_back(ReadRawFile(dir_.path(), name));
    return contents;
  }
  // Everything in the directory that is not a data file or the transcript.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names, left;
    PosixFileSystem().ListDirectory(dir_.path(), names);
    for (const std::string& name : names) {
      if (!name.ends_with(".TVK") && name != kTranscriptName) left.push_back(name);
    }
    return left;
  }
  testing::TempDir dir_;
};

TEST_F(ForgetPersonTest, RemovesWhatBobToldAndWhatTheGreetingWouldTellAboutHim) {
  Write(
      {CrLf({"Bob ", "my dog ", "the sky ", "my friend ", "Bobby ", "Bob ", "Bob's cat ", "cats "}),
       CrLf({"nice ", "big ", "blue ", "BOB ", "tall ", "me ", "fat ", "nice "}),
       // Bob's own facts; a teller who typed "Bob " with a blank is
       // another user to the program, and stays.
       CrLf({"Ann", "bob", "Ann", "Cid", "Ann", "Bob", "Cid", "Bob "}),
       CrLf({"Ann", "bob", "Cid"})});
  const ForgottenPerson forgotten = ForgetPerson(DataDir(dir_.path()), "BOB");
  EXPECT_EQ(forgotten.facts_told, 2);   // my dog is big; Bob is me (counted once)
  EXPECT_EQ(forgotten.facts_about, 2);  // Bob is nice; my friend is Bob
  EXPECT_EQ(forgotten.names, 1);
  // What stays is copied as it was; "Bobby" and "Bob's cat" are not Bob to
  // the greeting's look-up.
  EXPECT_EQ(Read(), (Files{CrLf({"the sky ", "Bobby ", "Bob's cat ", "cats "}),
                           CrLf({"blue ", "tall ", "fat ", "nice "}),
                           CrLf({"Ann", "Ann", "Cid", "Bob "}), CrLf({"Ann", "Cid"})}));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(ForgetPersonTest, NamesCompareOnTheirFirst20Characters) {
  // A user name is at most 20 characters; a longer NAME forgets that user,
  // and the greeting's key (the name and a blank) compares on the name alone.
  Write({CrLf({"ABCDEFGHIJKLMNOPQRSTU and co ", "sun ", "moon ", "abcdefghijklmnopqrs "}),
         CrLf({"many ", "hot ", "far ", "short "}),
         CrLf({"Ann", "abcdefghijklmnopqrst", "Abcdefghijklmnopqrs", "Ann"}),
         CrLf({"Abcdefghijklmnopqrst", "Abcdefghijklmnopqrs"})});
  const ForgottenPerson forgotten =
      ForgetPerson(DataDir(dir_.path()), "Abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(forgotten.facts_told, 1);
  EXPECT_EQ(forgotten.facts_about, 1);
  EXPECT_EQ(forgotten.names, 1);
  // The 19-character name is someone else.
  EXPECT_EQ(Read(), (Files{CrLf({"moon ", "abcdefghijklmnopqrs "}), CrLf({"far ", "short "}),
                           CrLf({"Abcdefghijklmnopqrs", "Ann"}), CrLf({"Abcdefghijklmnopqrs"})}));
}

TEST_F(ForgetPersonTest, RewritesOnlyTheFilesThatLoseSomething) {
  // LF line ends, which any rewrite turns into CR LF, show which files were
  // written.
  const Files old = {"sky \nAnn \n", "blue \nnice \n", "Ann\nFay\n", "Ann\nCid\nDan\n"};
  struct Case {
    const char* name;
    int32_t told, about, names;
    Files expected;
  };
  for (const Case& c : {
           Case{"Fay", 1, 0, 0, {CrLf({"sky "}), CrLf({"blue "}), CrLf({"Ann"}), old[3]}},
           Case{"ann", 1, 1, 1, {"", "", "", CrLf({"Cid", "Dan"})}},
           Case{"Dan", 0, 0, 1, {old[0], old[1], old[2], CrLf({"Ann", "Cid"})}},
           Case{"Eve", 0, 0, 0, old},
       }) {
    SCOPED_TRACE(c.name);
    Write(old);
    const ForgottenPerson forgotten = ForgetPerson(DataDir(dir_.path()), c.name);
    EXPECT_EQ(forgotten.facts_told, c.told);
    EXPECT_EQ(forgotten.facts_about, c.about);
    EXPECT_EQ(forgotten.names, c.names);
    EXPECT_EQ(Read(), c.expected);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(ForgetPersonTest, ReleasesTheNamesClaimInTheSameStep) {
  const std::string ann = Sha256Hex("ann's key") + " Ann";
  const std::string bob = Sha256Hex("bob's key") + " bob";
  WriteRawFile(dir_.path(), kNameClaimsName, CrLf({ann, bob}));
  Write({CrLf({"sky "}), CrLf({"blue "}), CrLf({"Ann"}), CrLf({"Ann"})});
  // A claim alone is something to forget.
  const ForgottenPerson forgotten = ForgetPerson(DataDir(dir_.path()), "BOB");
  EXPECT_EQ(forgotten.claims, 1);
  EXPECT_FALSE(forgotten.Nothing());
  EXPECT_EQ(ReadRawFile(dir_.path(), kNameClaimsName), CrLf({ann}));
  EXPECT_EQ(Read(), (Files{CrLf({"sky "}), CrLf({"blue "}), CrLf({"Ann"}), CrLf({"Ann"})}));
  EXPECT_EQ(ForgetPerson(DataDir(dir_.path()), "ann").claims, 1);
  EXPECT_EQ(ReadRawFile(dir_.path(), kNameClaimsName), "");
  EXPECT_EQ(Read(), (Files{"", "", "", ""}));
}

TEST_F(ForgetPersonTest, AnEmptyNameIsNobody) {
  // A fact told by a user who gave no name, and an empty line in people.TVK.
  const Files old = {CrLf({"sky "}), CrLf({"blue "}), CrLf({""}), CrLf({"Ann", "", "Cid"})};
  Write(old);
  EXPECT_TRUE(ForgetPerson(DataDir(dir_.path()), "").Nothing());
  EXPECT_EQ(Read(), old);
}

TEST_F(ForgetPersonTest, KilledAtAnyStepTheNextStartFindsEveryFileOldOrEveryFileNew) {
  const Files old = {CrLf({"Bob ", "sky ", "my dog "}), CrLf({"nice ", "blue ", "big "}),
                     CrLf({"Ann", "Cid", "Bob"}), CrLf({"Ann", "Bob", "Cid"})};
  const Files forgotten = {CrLf({"sky "}), CrLf({"blue "}), CrLf({"Cid"}), CrLf({"Ann", "Cid"})};
  testing::FaultyFileSystem fs;
  // Short writes, so that a kill can also fall between the parts of one.
  fs.LimitWrites(4);
  const auto forget = [&] { ForgetPerson(DataDir(dir_.path(), fs), "Bob"); };
  Write(old);
  forget();
  ASSERT_EQ(Read(), forgotten);
  const size_t steps = fs.Count();
  size_t old_seen = 0, new_seen = 0;
  for (size_t n = 1; n <= steps; ++n) {
    Write(old);
    fs.Revive();
    fs.KillAt(n);
    testing::RunUntilKilled(fs, forget, n);
    const std::string step = n <= fs.Log().size() ? fs.Log()[n - 1] : "?";
    // The next start, a new process with a cache of its own.
    fs.Revive();
    const DataDir restarted(dir_.path(), fs);
    RecoverDataFiles(restarted);
    AlignLineCounts(restarted, {kFiles[0], kFiles[1], kFiles[2]});
    const Files after = Read();
    EXPECT_TRUE(after == old || after == forgotten)
        << "killed at " << step << ": " << after[0] << "|" << after[1] << "|" << after[2] << "|"
        << after[3];
    old_seen += after == old;
    new_seen += after == forgotten;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "killed at " << step;
    // Forgetting again finishes the job, whatever the kill left.
    forget();
    EXPECT_EQ(Read(), forgotten) << "killed at " << step;
  }
  EXPECT_GT(old_seen, 0u);
  EXPECT_GT(new_seen, 0u);
}

TEST_F(ForgetPersonTest, FinishesAnInterruptedReplacementBeforeItReads) {
  // Killed after the journal was written: no start ran since, and the
  // forgetting itself must complete what the journal promises first.
  const Files old = {CrLf({"Bob ", "sky "}), CrLf({"nice ", "blue "}), CrLf({"Ann", "Cid"}),
                     CrLf({"Ann", "Bob"})};
  Write(old);
  testing::FaultyFileSystem fs;
  fs.KillAt(1, testing::FsOp::kRename);
  testing::RunUntilKilled(
      fs,
      [&] {
        ReplaceFilesTogether(DataDir(dir_.path(), fs), {{kFiles[2], {"Cid", "Cid"}}});
      },
      1);
  fs.Revive();
  const ForgottenPerson cid = ForgetPerson(DataDir(dir_.path(), fs), "Cid");
  EXPECT_EQ(cid.facts_told, 2);
  EXPECT_EQ(Read(), (Files{"", "", "", old[3]}));
}

}  // namespace
}  // namespace tavik
