#include "memory/facts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/data_names.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::FaultyFileSystem;
using testing::World;
using testing::WriteDataSet;

// A parsed sentence with these words (tags are not looked at).
ParsedSentence Sentence(const std::vector<std::string>& words) {
  ParsedSentence sentence;
  // Words are numbered from 1. For {"my", "dog", "is", "not"} the verb is word 3, the number the
  // tests pass to ForgetFact.
  for (size_t k = 0; k < words.size(); ++k) sentence.words[k + 1] = words[k];
  sentence.count = static_cast<int16_t>(words.size());
  return sentence;
}

class FactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDataSet(world_.dir.path());
    world_.state.user_name = "Ann";
  }
  void StoreFacts(std::string_view is1, std::string_view is2, std::string_view is3) {
    world_.Write(DataFileName(kFactLeftBase), is1);
    world_.Write(DataFileName(kFactRightBase), is2);
    world_.Write(DataFileName(kFactTellerBase), is3);
  }
  // The three fact files joined by "|".
  std::string Facts() const {
    return world_.Read(DataFileName(kFactLeftBase)) + "|" +
           world_.Read(DataFileName(kFactRightBase)) + "|" +
           world_.Read(DataFileName(kFactTellerBase));
  }
  // FactAbout's answer and teller joined by "|".
  std::string Associate(const std::string& key, int32_t n, bool capitalise = false) {
    // FactAbout sets the teller as it answers, so the call has to come before the teller is read.
    const Line255 answer = FactAbout(world_.state, Line255(key), n, capitalise);
    return answer.str() + "|" + world_.state.teller.str();
  }
  World world_;
};

TEST_F(FactsTest, FactsWorkBothWaysWithTheirTellers) {
  // "cats are nice" told by Bob, "dogs are cats" told by Ann.
  StoreFacts(CrLf({"cats ", "dogs "}), CrLf({"nice ", "cats "}), CrLf({"Bob", "Ann"}));
  EXPECT_EQ(CountFactsAbout(world_.state, Line255("cats ")), 2);
  EXPECT_EQ(CountFactsAbout(world_.state, Line255("CATS ")), 2);
  EXPECT_EQ(CountFactsAbout(world_.state, Line255("cats")), 0);
  struct Case {
    const char* user;
    std::string key;
    int32_t n;
    bool capitalise;
    std::string result;
  };
  // For "cats ", n = 1 takes the is1 match and answers "nice ", n = 2 the is2 match and answers
  // "dogs ". A teller who is the user, whatever the letter case, reads "you"; when there is no
  // n-th fact the answer is empty and the teller "***".
  const std::vector<Case> cases = {
      {"Ann", "cats ", 1, false, "nice |Bob"}, {"Ann", "cats ", 1, true, "Nice |Bob"},
      {"Ann", "cats ", 2, false, "dogs |you"}, {"Ann", "Cats ", 2, true, "Dogs |you"},
      {"BOB", "cats ", 1, false, "nice |you"}, {"Ann", "nice ", 1, true, "Cats |Bob"},
      {"Ann", "cats ", 3, false, "|***"},      {"Ann", "birds ", 1, false, "|***"},
      {"Ann", "cats ", 0, false, "|***"},
  };
  for (const Case& c : cases) {
    world_.state.user_name = c.user;
    // A value that no case expects, so a look-up that leaves the teller alone is noticed.
    world_.state.teller = "before";
    EXPECT_EQ(Associate(c.key, c.n, c.capitalise), c.result)
        << c.user << " " << c.key << " " << c.n;
  }
}

TEST_F(FactsTest, FixedKeysReplaceWhatIsFound) {
  world_.clock.now.weekday = 2;
  // A stored fact about "my name " must not win over the fixed answer, yet it is still found from
  // its other side, by "Rex ".
  StoreFacts(CrLf({"my name "}), CrLf({"Rex "}), CrLf({"Bob"}));
  struct Case {
    std::string key;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"my name ", "Your name is Ann, silly!|***"},
      {"YOUR NAME ", "I told you, my name is Tavik!|***"},
      {"today ", "I believe that today is Tuesday.|***"},
      {"Your Best Friend ", "Ann, you are my best friend.|***"},
      {"my name", "|***"},  // without its blank it is neither a fixed key nor a fact
      {"Rex ", "My name |Bob"},
  };
  for (const Case& c : cases) EXPECT_EQ(Associate(c.key, 1, true), c.result) << c.key;
}

TEST_F(FactsTest, KeysMatchOnTheirFirst20Characters) {
  StoreFacts(CrLf({"the very long subject here ", "The Very Long Subjec"}),
             CrLf({"true ", "short "}), CrLf({"Bob", "Cid"}));
  // The first 20 characters, "the very long subjec", are the same in the key and both lines,
  // letter case aside; what follows them differs.
  const Line255 key("THE VERY LONG SUBJECT THERE ");
  EXPECT_EQ(CountFactsAbout(world_.state, key), 2);
  EXPECT_EQ(Associate(key.str(), 2), "short |Cid");
}

TEST_F(FactsTest, EmptyFilesReadAsOneEmptyLine) {
  // An empty file has one empty line, and the empty key finds it in is1 and again in is2.
  EXPECT_EQ(CountFactsAbout(world_.state, Line255("")), 2);
  EXPECT_EQ(CountFactsAbout(world_.state, Line255("x ")), 0);
  // The empty key finds the empty line of is1; its teller is the empty line
  // of is3.
  EXPECT_EQ(Associate("", 1), "|");
  EXPECT_EQ(Associate("", 2), "|");
  EXPECT_EQ(Associate("", 3), "|***");
}

TEST_F(FactsTest, ShorterPredicateAndTellerFilesReadAsEmptyPastTheirEnd) {
  StoreFacts(CrLf({"a ", "b "}), CrLf({"one "}), "");
  EXPECT_EQ(Associate("b ", 1), "|");
  EXPECT_EQ(Associate("a ", 1), "one |");
}

TEST_F(FactsTest, CountsBeyondSixteenBits) {
  std::string many;
  // 33000 matches in one file pass 32767, and the 66000 of both pass 65535. n = 60000 lies beyond
  // the matches of is1, at match 27000 of is2.
  for (int k = 0; k < 33000; ++k) many += "a \r\n";
  StoreFacts(many, many, many);
  EXPECT_EQ(CountFactsAbout(world_.state, Line255("a ")), 66000);
  EXPECT_EQ(Associate("a ", 60000), "a |a ");
}

TEST_F(FactsTest, ForgetRemovesEveryCopyOfTheStatedOrientationOnly) {
  StoreFacts(CrLf({"The sky ", "green ", "my dog ", "the SKY "}),
             CrLf({"green ", "the sky ", "big ", "GREEN "}), "Bob\nAnn\nCid\nDan\n");
  ForgetFact(world_.state, Sentence({"the", "sky", "is", "not", "green"}), 3);
  EXPECT_EQ(Facts(), CrLf({"green ", "my dog "}) + "|" + CrLf({"the sky ", "big "}) + "|" +
                         CrLf({"Ann", "Cid"}));
  // The three files are replaced whole: no work files are left behind.
  for (const auto& entry : std::filesystem::directory_iterator(world_.dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".TVK") || name == kTranscriptName) << name;
  }
}

TEST_F(FactsTest, ForgetWithNothingAfterNotRewritesAllThreeFiles) {
  const std::string long_line(300, 'w');
  // Bare line ends, a line longer than 255 characters, is2 longer and is3
  // shorter than is1.
  StoreFacts("my dog \nmy cat \n" + long_line + "\n", "big \nsmall \nx \nextra \n", "Bob\n");
  ForgetFact(world_.state, Sentence({"my", "dog", "is", "not"}), 3);
  // Nothing matches, yet the files are written again in the removal's form. is1 has 3 lines and
  // sets the length: is2 loses "extra " and is3 gains two empty lines. The long line keeps its 300
  // characters.
  EXPECT_EQ(Facts(), CrLf({"my dog ", "my cat ", long_line}) + "|" +
                         CrLf({"big ", "small ", "x "}) + "|" + CrLf({"Bob", "", ""}));
}

TEST_F(FactsTest, ForgettingInTheEmptyFactFiles) {
  StoreFacts("", "left over \n", "");
  ForgetFact(world_.state, Sentence({"it", "is", "not", "so"}), 2);
  // is1 has no text to keep, so the line left over in is2 goes too.
  EXPECT_EQ(Facts(), "||");
}

TEST_F(FactsTest, LookUpsAndRemovalsSeeAnEditFromOutsideBetweenTwoTurns) {
  StoreFacts(CrLf({"cats ", "dogs "}), CrLf({"nice ", "cats "}), CrLf({"Bob", "Ann"}));
  ASSERT_EQ(CountFactsAbout(world_.state, Line255("cats ")), 2);
  ASSERT_EQ(Associate("cats ", 1), "nice |Bob");
  // Same sizes, same modification times.
  testing::WaitForNextTurn();
  testing::EditKeepingSizeAndTime(world_.state.data.PathOf(DataFileName(kFactLeftBase)),
                                  CrLf({"rats ", "dogs "}));
  testing::EditKeepingSizeAndTime(world_.state.data.PathOf(DataFileName(kFactTellerBase)),
                                  CrLf({"Cid", "Ann"}));
  // Only the "cats " in is2 is left after the edit, so a count still at 2 would come from the old
  // bytes.
  EXPECT_EQ(CountFactsAbout(world_.state, Line255("cats ")), 1);
  EXPECT_EQ(Associate("rats ", 1), "nice |Cid");
  ForgetFact(world_.state, Sentence({"rats", "are", "not", "nice"}), 2);
  EXPECT_EQ(Facts(), CrLf({"dogs "}) + "|" + CrLf({"cats "}) + "|" + CrLf({"Ann"}));
}

TEST(FactRemovalFaults, KilledAtAnyStepTheNextStartFindsAllOldOrAllNewFactsAligned) {
  testing::TempDir dir;
  WriteDataSet(dir.path());
  FaultyFileSystem fs;
  testing::FakeClock clock;
  testing::ScriptedRandom random;
  RunContext state(clock, random, DataDir(dir.path(), fs));
  state.user_name = "Ann";
  const std::vector<std::string> names = {DataFileName(kFactLeftBase), DataFileName(kFactRightBase),
                                          DataFileName(kFactTellerBase)};
  const std::vector<std::string> old_facts = {CrLf({"The sky ", "green ", "my dog ", "the sky "}),
                                              CrLf({"green ", "the sky ", "big ", "green "}),
                                              CrLf({"Bob", "Ann", "Cid", "Dan"})};
  const std::vector<std::string> new_facts = {CrLf({"green ", "my dog "}),
                                              CrLf({"the sky ", "big "}), CrLf({"Ann", "Cid"})};
  // The old facts, as a new run finds them: with nothing in its cache.
  const auto write_old = [&] {
    state.data = DataDir(dir.path(), fs);
    for (size_t k = 0; k < 3; ++k) testing::WriteRawFile(dir.path(), names[k], old_facts[k]);
  };
  const auto facts = [&] {
    std::vector<std::string> now;
    for (const std::string& name : names) now.push_back(testing::ReadRawFile(dir.path(), name));
    return now;
  };
  const auto remove = [&] { ForgetFact(state, Sentence({"the", "sky", "is", "not", "green"}), 3); };

  write_old();
  remove();
  ASSERT_EQ(facts(), new_facts);
  const size_t steps = fs.Count();
  ASSERT_GT(steps, 3u);
  size_t old_seen = 0, new_seen = 0;
  for (size_t n = 1; n <= steps; ++n) {
    write_old();
    fs.Revive();
    fs.KillAt(n);
    testing::RunUntilKilled(fs, remove, n);
    const std::string step = n <= fs.Log().size() ? fs.Log()[n - 1] : "?";
    // The next run starts as the program does, a new process.
    fs.Revive();
    state.data = DataDir(dir.path(), fs);
    RecoverDataFiles(state.data);
    AlignLineCounts(state.data, names);
    const std::vector<std::string> after = facts();
    EXPECT_TRUE(after == old_facts || after == new_facts)
        << "killed at " << step << ": " << after[0] << "|" << after[1] << "|" << after[2];
    old_seen += after == old_facts;
    new_seen += after == new_facts;
    std::vector<std::string> entries;
    PosixFileSystem().ListDirectory(dir.path(), entries);
    for (const std::string& entry : entries) {
      EXPECT_TRUE(entry.ends_with(".TVK") || entry == kTranscriptName)
          << "killed at " << step << ": " << entry << " left behind";
    }
    // The removal works again on what recovery left.
    remove();
    EXPECT_EQ(facts(), new_facts) << "killed at " << step;
  }
  EXPECT_GT(old_seen, 0u);
  EXPECT_GT(new_seen, 0u);
}

}  // namespace
}  // namespace tavik
