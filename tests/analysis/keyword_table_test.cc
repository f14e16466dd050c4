/*
 * Checks the keyword table that FillKeywordTable builds from the state and the people file, both
 * by its cells and through LookUpCategory. Tests write the people file first and then call Build,
 * since the name row is filled from that file. The expectations fix which lines enter the row,
 * where it ends and which category wins when a name is also a built-in word.
 */
#include "analysis/keyword_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "storage/data_names.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::World;
using testing::WriteDataSet;

// Closes a row that has unused cells; a full row has none.
const Word20 kMarker(std::string(1, kMarkChar));
const std::string kLongName = "Bartholomewmaximilian";  // 21 bytes

class KeywordTableTest : public ::testing::Test {
 protected:
  // The user's name is what the name row must leave out, in any case.
  void SetUp() override {
    WriteDataSet(world_.dir.path());
    world_.state.user_name = "Ann";
  }
  void People(const std::vector<std::string>& lines) {
    world_.Write(DataFileName(kPeopleBase), CrLf(lines));
  }
  KeywordTable Build() {
    KeywordTable table;
    FillKeywordTable(world_.state, table);
    return table;
  }
  std::vector<std::string> NameRow(const KeywordTable& table) {
    std::vector<std::string> cells;
    // Takes all cells, including those after the marker, so callers compare only the part they
    // mean.
    for (const Word20& cell : table[8]) cells.push_back(cell.str());
    return cells;
  }
  World world_;
};

TEST_F(KeywordTableTest, EveryBuiltInWordFindsItsCategoryInAnyCase) {
  const std::vector<std::pair<const char*, std::vector<const char*>>> categories = {
      {"GREETINGX", {"HI", "HELLO"}},
      {"NOUNMARKX", {"THE", "A", "AN"}},
      {"INSULTX", {"MORON", "IDIOT", "GEEK"}},
      {"TAVIKX", {"YOU", "YOURSELF"}},
      {"AFFIRMX", {"YES", "YEAH", "SURE", "YEA"}},
      {"QUESTIONX", {"WHAT", "HOW", "WHY", "WHO"}},
      {"DEFX", {"IS", "ARE"}},
      {"WEATHERX", {"WEATHER"}},
      {"TIMEX", {"TIME", "CLOCK"}},
      {"NEGATIVEX", {"NO", "NOPE"}},
      {"MODX", {"VERY", "ABSOLUTELY", "REALLY", "TOO"}},
      {"PRONOUNX", {"HE", "SHE", "IT", "THEY"}},
      {"WILLX", {"WILL", "WOULD"}},
  };
  People({});
  const KeywordTable table = Build();
  EXPECT_EQ(table[0][0], "14");
  for (const auto& [category, words] : categories) {
    for (const char* word : words) {
      std::string lower = word;
      // Holds for A to Z only, which is all the words above contain.
      for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
      EXPECT_EQ(LookUpCategory(table, word).str(), category) << word;
      EXPECT_EQ(LookUpCategory(table, Word20(lower)).str(), category) << lower;
    }
  }
  // A part or an extension of a keyword finds nothing, nor does a category name such as NAMEX,
  // though it stands in the first cell of its row.
  for (const char* word : {"THEM", "HELL", "HELLOS", "", "NAMEX", "GREETINGX"}) {
    EXPECT_EQ(LookUpCategory(table, word).str(), "") << word;
  }
}

TEST_F(KeywordTableTest, NameRowTakesTheFirstTenOtherNamesAndHasNoMarker) {
  People({"Bob", "ann", "", "Will", "Sure", kLongName, "Cid", "Dan", "Eve", "Fay", "Gus", "Hal",
          "Ivy", "Jon"});
  const KeywordTable table = Build();
  // Fourteen lines lose "ann" and the empty one; ten of the twelve left fill the row after its
  // category, leaving no cell for a marker.
  EXPECT_EQ(NameRow(table),
            (std::vector<std::string>{"NAMEX", "BOB", "WILL", "SURE", "BARTHOLOMEWMAXIMILIA", "CID",
                                      "DAN", "EVE", "FAY", "GUS", "HAL"}));
  // The full row is followed by the untouched WEATHERX row.
  EXPECT_EQ(table[9][0], "WEATHERX");
  EXPECT_EQ(table[9][1], "WEATHER");
  EXPECT_EQ(table[9][2], kMarker);

  // Will and Sure are both names and keywords, and the later row wins.
  const std::vector<std::pair<std::string, std::string>> lookups = {
      {"bob", "NAMEX"},     {"hal", "NAMEX"},
      {"ivy", ""},          {"jon", ""},  // the eleventh and twelfth names
      {"ann", ""},                        // the user's own name
      {"will", "WILLX"},                  // WILLX comes after NAMEX
      {"Sure", "NAMEX"},                  // NAMEX comes after AFFIRMX
      {kLongName, "NAMEX"},               // both cut at 20
  };
  for (const auto& [word, category] : lookups) {
    EXPECT_EQ(LookUpCategory(table, Word20(word)).str(), category) << word;
  }
}

TEST_F(KeywordTableTest, NameRowSkipsEmptyLinesAndTheUserAnywhere) {
  struct Case {
    std::vector<std::string> people;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{"Ann", "ANN", "", "Bob"}, {"BOB"}},
      {{"Cid", "aNN", "", "Bob"}, {"CID", "BOB"}},
      {{"Cid", "Bob", "Ann"}, {"CID", "BOB"}},  // the user's name last
      {{"Cid", "Bob", ""}, {"CID", "BOB"}},
      {{}, {}},
      {{"ann"}, {}},
  };
  for (const Case& c : cases) {
    People(c.people);
    const KeywordTable table = Build();
    std::vector<std::string> expected = {"NAMEX"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    expected.push_back(kMarker.str());
    const std::vector<std::string> row = NameRow(table);
    // Only the cells up to and including the marker are compared: for one name, NAMEX, BOB and the
    // marker.
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + expected.size()), expected)
        << ::testing::PrintToString(c.people);
  }
}

}  // namespace
}  // namespace tavik
