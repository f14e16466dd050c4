/*
 * Pins down the generated reference memory: the bytes of its files, the shape of its facts and the
 * conversation lines meant to run against it. Most checks follow one path: the generated set
 * becomes a map from name to content, a file is split at CR LF, and its lines are folded with
 * UpperWord. Names and subjects are therefore matched on their first 20 bytes without regard to
 * case, the way the program compares texts.
 */
#include "reference_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/fakes.h"
#include "text/convert.h"

namespace tavik::bench {
namespace {

std::map<std::string, std::string> Files(int facts, uint64_t seed = kReferenceSeed) {
  std::map<std::string, std::string> files;
  for (const ReferenceFile& f : ReferenceDataSet(facts, seed)) files[f.name] = f.content;
  return files;
}

// The lines of a CR LF file; fails the test on a bare LF.
std::vector<std::string> CrLfLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    // Testing end > start first keeps an LF at byte 0 from indexing before the text.
    EXPECT_TRUE(end > start && content[end - 1] == '\r') << "bare LF at byte " << end;
    lines.push_back(content.substr(start, end - 1 - start));
  }
  // After the last LF, start is one past it, so it equals the size only when the content ends in
  // LF; empty content passes with no lines.
  EXPECT_EQ(start, content.size()) << "last line without line end";
  return lines;
}

// Texts that agree on their folded first 20 bytes collapse into one key, so a set smaller than its
// input reveals a duplicate.
std::set<std::string> Keys(const std::vector<std::string>& texts) {
  std::set<std::string> keys;
  for (const std::string& t : texts) keys.insert(UpperWord(t).str());
  return keys;
}

TEST(ReferenceDataTest, EveryBoundedMemoryIsFullAndDistinctWhereTheProgramKeepsItSo) {
  auto files = Files(0);
  const auto br = CrLfLines(files["br.TVK"]);
  const auto sr = CrLfLines(files["sr.TVK"]);
  const auto nouns = CrLfLines(files["nouns.TVK"]);
  const auto sent = CrLfLines(files["sent.TVK"]);
  const auto people = CrLfLines(files["people.TVK"]);
  EXPECT_EQ(br.size(), 50u);
  EXPECT_EQ(sr.size(), 100u);
  EXPECT_EQ(nouns.size(), 49u);
  EXPECT_EQ(sent.size(), 100u);
  ASSERT_EQ(people.size(), 11u);
  EXPECT_EQ(Keys(nouns).size(), 49u) << "nouns differ only in case";
  EXPECT_EQ(Keys(people).size(), 11u);
  EXPECT_EQ(Keys(br).size(), 50u);
  std::vector<std::string> stimuli;
  // Stimuli sit at the even indexes, so 100 lines give 50; the lines between them may repeat.
  for (size_t k = 0; k < sr.size(); k += 2) stimuli.push_back(sr[k]);
  EXPECT_EQ(Keys(stimuli).size(), 50u) << "two stimuli share their first 20 characters";
  for (const std::string& line : br) EXPECT_LE(line.size(), 80u) << line;
  for (const std::string& line : sr) EXPECT_LE(line.size(), 80u) << line;
  for (size_t k = 0; k < sent.size(); k += 2) {
    EXPECT_TRUE(sent[k].ends_with(" ")) << "a frame's first half ends in a blank: " << sent[k];
  }
  EXPECT_TRUE(Keys(people).count(UpperWord(kReferenceUser).str()));
  EXPECT_EQ(files["pause.TVK"], "0\r\n0\r\n10\r\n15\r\n1\r\n");
  EXPECT_EQ(files["TAVIK.TXT"], "");
  // Binary mode keeps the CR LF bytes as they are for the comparison.
  std::ifstream shipped(std::string(TAVIK_SOURCE_DIR) + "/data/ad.TVK", std::ios::binary);
  std::ostringstream ad;
  ad << shipped.rdbuf();
  EXPECT_EQ(files["ad.TVK"], ad.str());
}

TEST(ReferenceDataTest, FactFilesAreLineAlignedWordsWithOneBlankEachAndANameAsTeller) {
  for (int facts : {0, 1, 1000}) {
    auto files = Files(facts);
    const auto is1 = CrLfLines(files["is1.TVK"]);
    const auto is2 = CrLfLines(files["is2.TVK"]);
    const auto is3 = CrLfLines(files["is3.TVK"]);
    // These sizes are asserted because the loop below indexes is2 and is3 with is1's line number.
    ASSERT_EQ(is1.size(), static_cast<size_t>(facts));
    ASSERT_EQ(is2.size(), is1.size());
    ASSERT_EQ(is3.size(), is1.size());
    const std::set<std::string> people = Keys(CrLfLines(files["people.TVK"]));
    // Each word is followed by exactly one blank, the last included: "the dog " matches, "the dog"
    // and "the  dog " do not.
    const std::regex side("([^ ]+ )+");
    for (size_t k = 0; k < is1.size(); ++k) {
      EXPECT_TRUE(std::regex_match(is1[k], side)) << "is1 line " << k + 1 << ": " << is1[k];
      EXPECT_TRUE(std::regex_match(is2[k], side)) << "is2 line " << k + 1 << ": " << is2[k];
      EXPECT_TRUE(people.count(UpperWord(is3[k]).str())) << "is3 line " << k + 1 << ": " << is3[k];
    }
  }
}

TEST(ReferenceDataTest, TheSeedFixesTheBytes) {
  EXPECT_EQ(Files(1000), Files(1000));
  EXPECT_NE(Files(1000)["is2.TVK"], Files(1000, kReferenceSeed + 1)["is2.TVK"]);
  EXPECT_EQ(ReferenceLines(), ReferenceLines());
}

TEST(ReferenceDataTest, WrittenFilesHoldTheSetsBytes) {
  testing::TempDir dir;
  WriteReferenceDataSet(dir.path(), 10);
  for (const ReferenceFile& f : ReferenceDataSet(10)) {
    EXPECT_EQ(testing::ReadRawFile(dir.path(), f.name), f.content) << f.name;
  }
  WriteLinesFile(dir.path() + "/lines", ReferenceLines());
  EXPECT_EQ(ReadLinesFile(dir.path() + "/lines"), ReferenceLines());
}

TEST(ReferenceDataTest, LinesMixTheKindsAndAskAboutStoredSubjects) {
  std::vector<std::string> order;
  const auto lines = ReferenceLinesWithKinds(kReferenceSeed, &order);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kReferenceLineCount));
  std::map<std::string, int> per_kind;
  for (const ReferenceLine& l : lines) {
    ++per_kind[l.kind];
    EXPECT_FALSE(l.text.empty());
    EXPECT_FALSE(UpperWord(l.text).str().starts_with("BYE")) << "would end the conversation";
  }
  // Compared before the loop, because per_kind[kind] would add an absent kind with count 0 and
  // change the size.
  EXPECT_EQ(per_kind.size(), order.size());
  for (const std::string& kind : order) EXPECT_GT(per_kind[kind], 0) << kind;

  // With 1000 facts every subject a question names has stored facts.
  const std::set<std::string> subjects = Keys(CrLfLines(Files(1000)["is1.TVK"]));
  const std::regex what("[Ww]hat (is|are) (.+)\\?");
  int asked = 0;
  for (const ReferenceLine& l : lines) {
    std::smatch m;
    // A question of this kind in another wording is skipped here, but then asked falls short of
    // the kind's count checked after the loop.
    if (l.kind != "question what is X" || !std::regex_match(l.text, m, what)) continue;
    ++asked;
    // Stored subjects end in a blank and the captured one does not, so "the dog" needs it added to
    // match "THE DOG ".
    EXPECT_TRUE(subjects.count(UpperWord(m[2].str() + " ").str())) << l.text;
  }
  EXPECT_EQ(asked, per_kind["question what is X"]);
}

TEST(ReferenceDataTest, ALopsidedMemoryGivesEachOfItsSubjectsTheSameShareOfTheFacts) {
  std::map<std::string, std::string> files;
  // With 80 subjects for 8000 facts, an even share is 8000 / 80 = 100 facts each.
  for (const ReferenceFile& f : ReferenceDataSet(8000, kReferenceSeed, 80))
    files[f.name] = f.content;
  const auto is1 = CrLfLines(files["is1.TVK"]);
  ASSERT_EQ(is1.size(), 8000u);
  EXPECT_EQ(CrLfLines(files["is2.TVK"]).size(), 8000u);
  EXPECT_EQ(CrLfLines(files["is3.TVK"]).size(), 8000u);
  std::map<std::string, int> per_key;
  // Counting by folded key makes "the dog " and "The Dog " one subject.
  for (const std::string& line : is1) ++per_key[UpperWord(line).str()];
  EXPECT_EQ(per_key.size(), 80u);
  for (const auto& [key, count] : per_key) EXPECT_EQ(count, 100) << key;
  EXPECT_EQ(per_key["THE DOG "], 100);
  EXPECT_EQ(per_key[UpperWord(std::string(kReferenceUser) + " ").str()], 100);
}

}  // namespace
}  // namespace tavik::bench
