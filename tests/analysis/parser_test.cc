/*
 * Checks ParseSentence on whole lines and TagWord on single words. The parameterized cases pin
 * down words, tags, count and marked line together, because one step feeds the next: marks and
 * contractions decide the words, and an article changes the tags of the words after it. The
 * TagWord tests then change the adjective file, the people file or the user's name between calls
 * to show which source decides a tag. Adjectives come before keywords, and a word found nowhere is
 * tagged with its own upper-case form.
 */
#include "analysis/parser.h"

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

// "w1 w2 ... wN"
std::string Numbered(int n) {
  std::string line;
  for (int i = 1; i <= n; ++i) line += (i > 1 ? " w" : "w") + std::to_string(i);
  return line;
}
std::vector<std::string> NumberedWords(int n, const char* prefix = "w") {
  std::vector<std::string> words;
  for (int i = 1; i <= n; ++i) words.push_back(prefix + std::to_string(i));
  return words;
}
std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ParseCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string line;
  std::vector<std::string> words;  // slots 1..count
  std::vector<std::string> tags;   // slots 1..n; every later slot must be empty
  int count;
  std::string marked;  // line after ParseSentence
};

// A failing case is named by its name, not by a dump of its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {
 protected:
  void SetUp() override {
    // GEEK is a keyword too, which lets a case show that the adjective file wins; BIG serves the
    // phrases after an article.
    WriteDataSet(world_.dir.path(), {"BIG", "GEEK"});
    world_.state.user_name = "Ann";
  }
  World world_;
};

TEST_P(ParseTest, WordsTagsCountAndMarkedLine) {
  const ParseCase& c = GetParam();
  ParsedSentence& s = world_.state.current_sentence;
  // Leftovers of an earlier, longer parse must not survive.
  s.line = Numbered(30) + " the";
  // Fills all 30 slots, so a word or tag that the next parse leaves standing shows in the loop
  // below.
  ParseSentence(world_.state, s);

  // The parse reads its input from `line` and writes the marks back into it, so the line is set
  // anew for each call.
  s.line = c.line;
  ParseSentence(world_.state, s);

  EXPECT_EQ(s.as_typed.str(), Line255(c.line).str());
  EXPECT_EQ(s.line.str(), c.marked);
  EXPECT_EQ(s.count, c.count);
  // Walks all 30 slots rather than `count`, since slots past the count must be empty or hold the
  // tag an article left there.
  for (int k = 1; k <= kMaxWords; ++k) {
    const std::string word = k <= static_cast<int>(c.words.size()) ? c.words[k - 1] : "";
    const std::string tag = k <= static_cast<int>(c.tags.size()) ? c.tags[k - 1] : "";
    EXPECT_EQ(s.words[k].str(), word) << "word " << k;
    EXPECT_EQ(s.tags[k].str(), tag) << "tag " << k;
  }
}

const std::string kM(1, kMarkChar);

// Contractions are cut from the end of the word, wherever the apostrophe stands: "O'SULLIVAN"
// contains 'S, loses its last two bytes and is followed by "is". An attached mark counts as one of
// the word's bytes, so "don't," leaves "don'" where "don't" leaves "do". A word is split only when
// a blank follows it and a slot is free for the second part, so slot 29 can split into 30 but slot
// 30 cannot. After an article, intensifiers and adjectives keep their tags until the first other
// word, which becomes NOUNX.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ParseTest,
    ::testing::Values(
        ParseCase{"EmptyLine", "", {""}, {""}, 1, ""},
        ParseCase{"Punctuation",
                  "Hello, Tavik!",
                  {"Hello", "Tavik"},
                  {"GREETINGX", "TAVIK"},
                  2,
                  "Hello" + kM + " Tavik" + kM},
        ParseCase{"AllEightMarksOthersKept",
                  "Why? (really) a/b\\c x-y;z:\"q\"",
                  {"Why", "really", "abc", "x-y;z:\"q\""},
                  {"QUESTIONX", "MODX", "ABC", "X-Y;Z:\"Q\""},
                  4,
                  "Why" + kM + " " + kM + "really" + kM + " a" + kM + "b" + kM + "c x-y;z:\"q\""},
        ParseCase{"DontMidLine",
                  "I don't know",
                  {"I", "do", "NOT", "know"},
                  {"I", "DO", "NOT", "KNOW"},
                  4,
                  "I don't know"},
        ParseCase{"LastWordNeverSplit", "I don't", {"I", "don't"}, {"I", "DON'T"}, 2, "I don't"},
        ParseCase{"TrailingBlankSplitsLastWord",
                  "I don't ",
                  {"I", "do", "NOT", ""},
                  {"I", "DO", "NOT", ""},
                  4,
                  "I don't "},
        ParseCase{"ArticleMakesKeywordANoun",
                  "you're an idiot",
                  {"you", "are", "an", "idiot"},
                  {"TAVIKX", "DEFX", "NOUNMARKX", "NOUNX"},
                  4,
                  "you're an idiot"},
        ParseCase{"IntensifierAndAdjectiveInPhrase",
                  "the very big dog barks",
                  {"the", "very", "big", "dog", "barks"},
                  {"NOUNMARKX", "MODX", "ADJECTIVEX", "NOUNX", "BARKS"},
                  5,
                  "the very big dog barks"},
        ParseCase{"ArticleAtEndTagsSlotAfterCount",
                  "I saw the",
                  {"I", "saw", "the"},
                  {"I", "SAW", "NOUNMARKX", "NOUNX"},
                  3,
                  "I saw the"},
        ParseCase{"PhraseRunsPastCount",
                  "a big",
                  {"a", "big"},
                  {"NOUNMARKX", "ADJECTIVEX", "NOUNX"},
                  2,
                  "a big"},
        ParseCase{"TwoBlanksMakeEmptyNoun",
                  "the  dog",
                  {"the", "", "dog"},
                  {"NOUNMARKX", "NOUNX", "DOG"},
                  3,
                  "the  dog"},
        ParseCase{"LeadingBlank", " hi", {"", "hi"}, {"", "GREETINGX"}, 2, " hi"},
        ParseCase{"TabIsNoSeparator", "a\tb", {"a\tb"}, {"A\tB"}, 1, "a\tb"},
        ParseCase{"CutFromEndWhereverTheApostropheIs",
                  "O'SULLIVAN said",
                  {"O'SULLIV", "is", "said"},
                  {"O'SULLIV", "DEFX", "SAID"},
                  3,
                  "O'SULLIVAN said"},
        ParseCase{"MarkAfterContractionIsCut",
                  "don't, you",
                  {"don'", "NOT", "you"},
                  {"DON'", "NOT", "TAVIKX"},
                  3,
                  "don't" + kM + " you"},
        ParseCase{
            "ContractionTable",
            "it's LET'S WON'T CAN'T ISN'T I'm I'VE YOU'LL I'D TAVIK'S y'all's x",
            {"it", "is", "LET",  "us",     "will", "NOT",   "CAN", "NOT",   "ISN", "NOT",
             "I",  "am", "I'VE", "YOU'LL", "I'D",  "TAVIK", "is",  "y'all", "is",  "x"},
            {"PRONOUNX", "DEFX", "LET",  "US",     "WILLX", "NOT",   "CAN",  "NOT",   "ISN",  "NOT",
             "I",        "AM",   "I'VE", "YOU'LL", "I'D",   "TAVIK", "DEFX", "Y'ALL", "DEFX", "X"},
            20,
            "it's LET'S WON'T CAN'T ISN'T I'm I'VE YOU'LL I'D TAVIK'S y'all's x"},
        ParseCase{"CutLongerThanWordLeavesEmptyWord",
                  "'r x",
                  {"", "are", "x"},
                  {"", "DEFX", "X"},
                  3,
                  "'r x"},
        ParseCase{"CutNeverSplitsACharacter",
                  "x's\xE3\x81\x82 y",
                  {"x's", "is", "y"},
                  {"X'S", "DEFX", "Y"},
                  3,
                  "x's\xE3\x81\x82 y"},
        ParseCase{"WordKeepsTwentyBytes",
                  "abcdefghijklmnopqrstuvwxy",
                  {"abcdefghijklmnopqrst"},
                  {"ABCDEFGHIJKLMNOPQRST"},
                  1,
                  "abcdefghijklmnopqrstuvwxy"},
        ParseCase{"MarkCountsTowardsTwenty",
                  "abcdefghijklmnopqrs!tuv",
                  {"abcdefghijklmnopqrs"},
                  {"ABCDEFGHIJKLMNOPQRS"},
                  1,
                  "abcdefghijklmnopqrs" + kM + "tuv"},
        ParseCase{
            "WillxRowComesLast", "will Will", {"will", "Will"}, {"WILLX", "WILLX"}, 2, "will Will"},
        ParseCase{"AdjectiveBeatsKeyword",
                  "hello geek",
                  {"hello", "geek"},
                  {"GREETINGX", "ADJECTIVEX"},
                  2,
                  "hello geek"},
        // The walk ends at the blank after word 30: the rest of the line is not
        // examined, so its punctuation stays as typed.
        ParseCase{"ThirtyFiveWords", Numbered(35) + ".", NumberedWords(30), NumberedWords(30, "W"),
                  30, Numbered(35) + "."},
        ParseCase{"WordThirtyIsNotSplit", Numbered(29) + " it's more",
                  Plus(NumberedWords(29), {"it's"}), Plus(NumberedWords(29, "W"), {"IT'S"}), 30,
                  Numbered(29) + " it's more"},
        ParseCase{"SplitOfWordTwentyNineFillsSlotThirty", Numbered(28) + " it's more",
                  Plus(NumberedWords(28), {"it", "is"}),
                  Plus(NumberedWords(28, "W"), {"PRONOUNX", "DEFX"}), 30,
                  Numbered(28) + " it's more"},
        ParseCase{"ArticleInSlotThirtyStopsThePhrase", Numbered(29) + " the",
                  Plus(NumberedWords(29), {"the"}), Plus(NumberedWords(29, "W"), {"NOUNMARKX"}), 30,
                  Numbered(29) + " the"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

class TagWordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDataSet(world_.dir.path());
    world_.state.user_name = "Ann";
  }
  void Ad(const std::string& content) { world_.Write(DataFileName(kAdjectivesBase), content); }
  std::string Classify(const char* word) { return TagWord(world_.state, word).str(); }
  World world_;
};

TEST_F(TagWordTest, AdFileMatchesTheUpperCaseFormOnItsFirstTwentyBytes) {
  // Each entry serves one rule: a lower-case one, a plain one, one longer than 20 bytes and one
  // that is also a keyword.
  Ad(CrLf({"big", "HUGE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "SURE"}));
  EXPECT_EQ(Classify("Huge"), "ADJECTIVEX");
  EXPECT_EQ(Classify("big"), "BIG");  // lower-case entries never match
  EXPECT_EQ(Classify("abcdefghijklmnopqrst"), "ADJECTIVEX");
  EXPECT_EQ(Classify("sure"), "ADJECTIVEX");  // even though it is an AFFIRMX word
  EXPECT_EQ(Classify("yes"), "AFFIRMX");
  EXPECT_EQ(Classify("them"), "THEM");
  // None of the four entries is empty, so the empty word finds no match.
  EXPECT_EQ(Classify(""), "");
}

TEST_F(TagWordTest, SeesAnEditOfTheAdFileFromOutsideBetweenTwoTurns) {
  Ad(CrLf({"BIG", "RED"}));
  // The first call reads the old list, so a copy kept from it would give the wrong tag after the
  // edit.
  ASSERT_EQ(Classify("red"), "ADJECTIVEX");
  testing::WaitForNextTurn();
  // RED and TAN have the same length, so the file's size does not give the edit away.
  testing::EditKeepingSizeAndTime(world_.state.data.PathOf(DataFileName(kAdjectivesBase)),
                                  CrLf({"BIG", "TAN"}));
  EXPECT_EQ(Classify("red"), "RED");
  EXPECT_EQ(Classify("tan"), "ADJECTIVEX");
}

TEST_F(TagWordTest, EmptyWordIsAnAdjectiveWhenTheAdFileReadsAnEmptyLine) {
  // No bytes at all count as one empty line, as do a blank line between entries and a lone line
  // end.
  for (const char* content : {"", "BIG\r\n\r\nSMALL\r\n", "\r\n"}) {
    Ad(content);
    EXPECT_EQ(Classify(""), "ADJECTIVEX") << "ad file: " << ::testing::PrintToString(content);
  }
}

TEST_F(TagWordTest, EmptyAdFileMakesTheSlotAfterAnArticleAdjectivesToTheEnd) {
  ParsedSentence& s = world_.state.current_sentence;
  s.line = "I saw the";
  ParseSentence(world_.state, s);
  EXPECT_EQ(s.count, 3);
  // The empty words in slots 4 to 30 match the empty line, so the phrase after "the" meets only
  // adjectives and no slot becomes NOUNX.
  for (int k = 4; k <= kMaxWords; ++k) EXPECT_EQ(s.tags[k], "ADJECTIVEX") << "tag " << k;
}

TEST_F(TagWordTest, ReadsThePeopleFileForEveryWord) {
  EXPECT_EQ(Classify("zed"), "ZED");
  // Written between two calls for the same word: the tag changes at once, so names are not kept
  // from the first call.
  world_.Write(DataFileName(kPeopleBase), CrLf({"Zed"}));
  EXPECT_EQ(Classify("zed"), "NAMEX");
  // The user's own name is left out of the names whatever its case, so the word falls back to its
  // upper-case form.
  world_.state.user_name = "ZED";
  EXPECT_EQ(Classify("zed"), "ZED");
}

}  // namespace
}  // namespace tavik
