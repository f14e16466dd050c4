/*
 * Checks what LearnUserName leaves in the stored list of user names. Each test writes the file's
 * raw bytes, puts a name into the world's state, calls LearnUserName and compares the bytes
 * afterwards, so line ends show whether the file was rewritten. Draws come from a queue filled
 * beforehand, and the ranges asked for are recorded, which proves both that a draw happened and
 * that none did.
 */
#include "memory/people.h"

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

const std::vector<std::string> kEleven = {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay",
                                          "Gus", "Hal", "Ivy", "Jon", "Kim"};

class PeopleTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteDataSet(world_.dir.path()); }
  void Store(std::string_view content) { world_.Write(DataFileName(kPeopleBase), content); }
  std::string Stored() const { return world_.Read(DataFileName(kPeopleBase)); }
  void Learn(const char* name) {
    world_.state.user_name = name;
    LearnUserName(world_.state);
  }
  World world_;
};

TEST_F(PeopleTest, RecordsANewNameOnceWithoutDrawing) {
  struct Case {
    const char* name;
    std::string before;
    const char* user;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "Ann", CrLf({"Ann"})},
      {"new name appended", CrLf({"Ann", "Bob"}), "Cid", CrLf({"Ann", "Bob", "Cid"})},
      // Not rewritten: the bare line ends stay.
      {"returning user in another case", "Ann\nBob", "bob", "Ann\nBob"},
      {"known on its first 20 bytes", "Bartholomewmaximilian\n", "BARTHOLOMEWMAXIMILIA",
       "Bartholomewmaximilian\n"},
      {"empty lines dropped on rewrite", "Ann\r\n\r\nBob\r\n", "Cid", CrLf({"Ann", "Bob", "Cid"})},
      {"name equal to a keyword", CrLf({"Ann"}), "Sure", CrLf({"Ann", "Sure"})},
      {"full file, returning user", CrLf(kEleven), "KIM", CrLf(kEleven)},
      {"empty name", "Ann\n\nBob", "", "Ann\n\nBob"},
      {"empty name, full file", CrLf(kEleven), "", CrLf(kEleven)},
      {"bye", "Ann\n", "bye", "Ann\n"},
      {"BYE into an empty file", "", "BYE", ""},
      {"Bye, full file", CrLf(kEleven), "Bye", CrLf(kEleven)},
  };
  // A name matches on its first 20 bytes whatever its case: the 20 letters typed in capitals find
  // the stored 21-letter name, so nothing is appended.
  for (const Case& c : cases) {
    Store(c.before);
    Learn(c.user);
    EXPECT_EQ(Stored(), c.after) << c.name;
  }
  // The ranges pile up over the whole loop, so one check covers every case, including the full
  // files met by a known name, an empty one or "Bye".
  EXPECT_TRUE(world_.random.Ranges().empty());
}

TEST_F(PeopleTest, FullFileReplacesTheDrawnNameInPlace) {
  Store(CrLf(kEleven));
  // Draws count from 0, so 0 and 10 are the two ends of the list: Ann goes first, then Kim.
  world_.random.Queue({0, 10});
  Learn("Zoe");
  Learn("Yan");
  std::vector<std::string> expected = kEleven;
  expected[0] = "Zoe";
  expected[10] = "Yan";
  EXPECT_EQ(Stored(), CrLf(expected));
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{11, 11}));
}

TEST_F(PeopleTest, EmptyLinesCountTowardsTheElevenCells) {
  // Eleven cells, two of them empty: full, so a draw; the empty cells go.
  std::vector<std::string> lines = {"Ann", "",    "Cid", "Dan", "Eve", "",
                                    "Gus", "Hal", "Ivy", "Jon", "Kim"};
  Store(CrLf(lines));
  // Draw 1 lands on the empty cell after Ann, so Zoe replaces nobody. The other empty cell is
  // dropped on writing, which leaves ten lines.
  world_.random.Queue(1);
  Learn("Zoe");
  EXPECT_EQ(Stored(), CrLf({"Ann", "Zoe", "Cid", "Dan", "Eve", "Gus", "Hal", "Ivy", "Jon", "Kim"}));
}

TEST_F(PeopleTest, LinesAfterTheEleventhAreIgnored) {
  std::vector<std::string> lines = kEleven;
  lines.insert(lines.end(), {"Lou", "Max"});
  Store(CrLf(lines));
  // Cell 5 is Fay. The rewrite also loses Lou and Max, since they were never read.
  world_.random.Queue(5);
  Learn("max");  // the thirteenth line is not read, so max is new
  std::vector<std::string> expected = kEleven;
  expected[5] = "max";
  EXPECT_EQ(Stored(), CrLf(expected));
  EXPECT_EQ(world_.random.Ranges(), std::vector<int>{11});
}

}  // namespace
}  // namespace tavik
