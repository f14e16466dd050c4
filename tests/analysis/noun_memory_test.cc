/*
 * Checks how LearnNoun and PickNoun treat the nouns file, of which the first 49 lines count, each
 * up to 20 bytes. The tests store a file, queue the random draws they expect to be used and
 * compare the rewritten bytes or the picked noun. The recorded ranges show when a draw was made
 * and over how many nouns.
 */
#include "analysis/noun_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/data_names.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::World;
using testing::WriteDataSet;

std::vector<std::string> Nouns(int n) {
  std::vector<std::string> nouns;
  for (int i = 1; i <= n; ++i) nouns.push_back("noun" + std::to_string(i));
  return nouns;
}

class NounMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteDataSet(world_.dir.path()); }
  void Store(std::string_view content) { world_.Write(DataFileName(kNounsBase), content); }
  std::string Stored() const { return world_.Read(DataFileName(kNounsBase)); }
  World world_;
};

TEST_F(NounMemoryTest, AppendsOrKeepsAndAlwaysRewrites) {
  struct Case {
    const char* name;
    std::string before;
    const char* noun;
    std::string after;
  };
  const std::string long_line = "abcdefghijklmnopqrstuvwxy";
  // A known noun keeps its stored spelling, yet the file is still rewritten: "DOG" with a bare
  // line feed comes back with CR LF. Longer lines come back cut to 20 bytes even when nothing is
  // learned.
  const std::vector<Case> cases = {
      {"empty file", "", "cat", CrLf({"cat"})},
      {"known in another case", "DOG\n", "Dog", CrLf({"DOG"})},
      {"new noun appended", CrLf({"DOG"}), "cat", CrLf({"DOG", "cat"})},
      {"long line cut", long_line + "\r\n", "cat", CrLf({"abcdefghijklmnopqrst", "cat"})},
      {"known on its first 20 bytes", long_line + "\r\n", "ABCDEFGHIJKLMNOPQRST",
       CrLf({"abcdefghijklmnopqrst"})},
      {"empty noun learned once", "", "", CrLf({""})},
      {"empty noun known", CrLf({"", "cat"}), "", CrLf({"", "cat"})},
      {"48 nouns: the new one is line 49", CrLf(Nouns(48)), "cat", CrLf([] {
         auto n = Nouns(48);
         n.push_back("cat");
         return n;
       }())},
      {"49 nouns and a known one", CrLf(Nouns(49)), "NOUN49", CrLf(Nouns(49))},
  };
  for (const Case& c : cases) {
    Store(c.before);
    LearnNoun(world_.state, c.noun);
    EXPECT_EQ(Stored(), c.after) << c.name;
  }
  EXPECT_TRUE(world_.random.Ranges().empty()) << "no draw unless the file is full";
}

TEST_F(NounMemoryTest, FullFileReplacesTheDrawnNounInPlace) {
  Store(CrLf(Nouns(49)));
  world_.random.Queue({0, 48});
  LearnNoun(world_.state, "cat");
  LearnNoun(world_.state, "Elephant");
  std::vector<std::string> expected = Nouns(49);
  expected[0] = "cat";
  expected[48] = "Elephant";
  EXPECT_EQ(Stored(), CrLf(expected));
  // The second draw is over 49 as well: replacing keeps the count.
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{49, 49}));
}

TEST_F(NounMemoryTest, LinesAfterTheFortyNinthAreIgnored) {
  std::vector<std::string> lines = Nouns(52);
  Store(CrLf(lines));
  world_.random.Queue(3);
  LearnNoun(world_.state, "noun51");  // beyond the table, so it is new
  lines.resize(49);
  lines[3] = "noun51";
  EXPECT_EQ(Stored(), CrLf(lines));
}

TEST_F(NounMemoryTest, PickNounDrawsOverTheStoredNouns) {
  Store("");
  EXPECT_EQ(PickNoun(world_.state), "");
  EXPECT_TRUE(world_.random.Ranges().empty());

  Store(CrLf({"Dog"}));
  world_.random.Queue(0);
  EXPECT_EQ(PickNoun(world_.state), "Dog");

  Store(CrLf({"Dog", "cat", "abcdefghijklmnopqrstuvwxy"}));
  world_.random.Queue({1, 2});
  EXPECT_EQ(PickNoun(world_.state), "cat");
  // Cut to 20 bytes when picked; the stored line has 25.
  EXPECT_EQ(PickNoun(world_.state), "abcdefghijklmnopqrst");

  Store(CrLf(Nouns(60)));
  world_.random.Queue(48);
  EXPECT_EQ(PickNoun(world_.state), "noun49");
  // One range for each draw since the start: the empty file added none, and 60 lines still count
  // as 49.
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{1, 3, 3, 49}));
}

}  // namespace
}  // namespace tavik
