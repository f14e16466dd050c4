#include "analysis/keyword_table.h"

#include <initializer_list>
#include <string_view>

#include "storage/data_files.h"
#include "text/convert.h"
#include "text/word_tag.h"

namespace tavik {

namespace {

constexpr int kNameRow = 8;
constexpr int kMaxNames = kKeywordCells - 1;
constexpr size_t kNameBytes = Word20::kCapacity;

const Word20 kEndMarker(std::string_view(&kMarkChar, 1));

void FillRow(KeywordTable& table, int row, WordCategory category,
             std::initializer_list<std::string_view> members) {
  table[row][0] = CategoryTag(category);
  int cell = 1;
  for (std::string_view member : members) table[row][cell++] = member;
  table[row][cell] = kEndMarker;
}

// The NAMEX row: names from the people file in file order, upper-cased. An
// empty line or the user's own name is overwritten by the next line. The file
// is read a line at a time before the end is tested, so an empty file reads
// as one empty line.
void FillNameRow(RunContext& state, KeywordTable& table) {
  auto& row = table[kNameRow];
  row[0] = CategoryTag(WordCategory::kName);
  const Word20 user = UpperWord(state.user_name);
  const std::unique_ptr<LineReader> people = state.store.Read(SmallMemory::kPeople);
  int slot = 1;
  do {
    row[slot] = UpperWord(people->ReadLine(kNameBytes));
    if (!row[slot].empty() && row[slot] != user) ++slot;
  } while (!people->AtEnd() && slot <= kMaxNames);
  if (slot <= kMaxNames) row[slot] = kEndMarker;
}

}  // namespace

void FillKeywordTable(RunContext& state, KeywordTable& table) {
  table[0][0] = "14";
  FillRow(table, 1, WordCategory::kGreeting, {"HI", "HELLO"});
  FillRow(table, 2, WordCategory::kNounMarker, {"THE", "A", "AN"});
  FillRow(table, 3, WordCategory::kInsult, {"MORON", "IDIOT", "GEEK"});
  FillRow(table, 4, WordCategory::kTavik, {"YOU", "YOURSELF"});
  FillRow(table, 5, WordCategory::kAffirmative, {"YES", "YEAH", "SURE", "YEA"});
  FillRow(table, 6, WordCategory::kQuestion, {"WHAT", "HOW", "WHY", "WHO"});
  FillRow(table, 7, WordCategory::kDefinition, {"IS", "ARE"});
  FillNameRow(state, table);
  FillRow(table, 9, WordCategory::kWeather, {"WEATHER"});
  FillRow(table, 10, WordCategory::kTime, {"TIME", "CLOCK"});
  FillRow(table, 11, WordCategory::kNegative, {"NO", "NOPE"});
  FillRow(table, 12, WordCategory::kModifier, {"VERY", "ABSOLUTELY", "REALLY", "TOO"});
  FillRow(table, 13, WordCategory::kPronoun, {"HE", "SHE", "IT", "THEY"});
  FillRow(table, 14, WordCategory::kWill, {"WILL", "WOULD"});
}

Word20 LookUpCategory(const KeywordTable& table, const Word20& word) {
  const int rows = Int16FromText(table[0][0]);
  const Word20 upper = UpperWord(word);
  Word20 result;
  for (int r = 1; r <= rows && r < kKeywordRows; ++r) {
    for (int c = 1; c < kKeywordCells && table[r][c] != kEndMarker; ++c) {
      if (table[r][c] == upper) result = table[r][0];
    }
  }
  return result;
}

}  // namespace tavik
