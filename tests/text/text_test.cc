/*
 * Pins down how fixed-capacity text is cut, how a parsed sentence answers for places it does not
 * have, and how words and numbers are converted. The capacities count bytes, and a cut must
 * neither split a valid UTF-8 sequence nor let later text slip in behind it. The conversion tables
 * hold the edges of each range, where a changed comparison would show first.
 */
#include <gtest/gtest.h>

#include "text/convert.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {
namespace {

TEST(FixedText, KeepsTheFirstBytesUpToItsCapacity) {
  EXPECT_EQ(Word20("abcdefghijklmnopqrstuvwxyz").view(), "abcdefghijklmnopqrst");
  EXPECT_EQ(Word20("exactly twenty bytes").view(), "exactly twenty bytes");
  // One byte is free after 79, so y lands at index 79 and z is dropped.
  Text80 text(std::string(79, 'x'));
  text.Append("yz");
  EXPECT_EQ(text.size(), 80u);
  EXPECT_EQ(text[79], 'y');
}

TEST(FixedText, NothingFollowsACut) {
  // 19 bytes and 2 more make 21, one over. The free 20th byte must then stay unused until Assign
  // starts the text afresh.
  Word20 word(std::string(19, 'a'));
  word.Append("\xC3\xA9");  // a two-byte character that does not fit whole
  EXPECT_EQ(word.view(), std::string(19, 'a'));
  word.Append('b');  // would fit, but comes after the cut
  EXPECT_EQ(word.view(), std::string(19, 'a'));
  word.Assign("fresh");
  word.Append('!');
  EXPECT_EQ(word.view(), "fresh!");
}

TEST(FixedText, AssignsAndAppendsFromItsOwnStorage) {
  Line255 answer("xHello there");
  // The source lies one byte into the destination, so a copy that ignores the overlap could spoil
  // the text.
  answer = answer.view().substr(1);  // overlapping source and destination
  EXPECT_EQ(answer.view(), "Hello there");
  answer.Append(answer.view());
  EXPECT_EQ(answer.view(), "Hello thereHello there");
  Word20 word("abcdefghijklmno");
  // 15 bytes are held and 10 offered, of which the first five, fghij, fit.
  word.Append(word.view().substr(5));  // grows past the capacity: cut as usual
  EXPECT_EQ(word.view(), "abcdefghijklmnofghij");
}

TEST(ParsedSentence, WordsAndTagsOutsideTheSentenceAreEmpty) {
  ParsedSentence sentence;
  sentence.words[1] = "hi";
  sentence.tags[1] = "GREETINGX";
  sentence.tags[30] = "LAST";
  EXPECT_EQ(sentence.Word(1).view(), "hi");
  EXPECT_EQ(sentence.Tag(1).view(), "GREETINGX");
  EXPECT_EQ(sentence.Tag(30).view(), "LAST");
  // Places run from 1 to 30; 0 and 31 are the nearest ones outside.
  for (int i : {-1, 0, 31, 32}) {
    EXPECT_TRUE(sentence.Word(i).empty()) << i;
    EXPECT_TRUE(sentence.Tag(i).empty()) << i;
  }
}

struct CutCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string input;
  std::string kept;
};

// A failing case is named by its name, not by a dump of its bytes.
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class Utf8Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8Cut, NeverLeavesHalfASequence) {
  // Stored whole and appended byte by byte must agree.
  const CutCase& c = GetParam();
  EXPECT_EQ(Word20(c.input).view(), c.kept);
  Word20 bytewise;
  // The harder way in: after 19 letters the lead byte C3 alone would still fit as the 20th, but it
  // must not remain once A9 finds no room.
  for (char ch : c.input) bytewise.Append(ch);
  EXPECT_EQ(bytewise.view(), c.kept);
}

// Each case sits at the 20-byte edge: 18 + 2 and 16 + 4 just fit, while 19 + 2, 18 + 3 and 17 + 4
// are one over and lose the whole character. FF begins no UTF-8 sequence, so one such byte may
// stay as the 20th.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Cut,
    ::testing::Values(CutCase{"two_byte_fits", std::string(18, 'a') + "\xC3\xA9",
                              std::string(18, 'a') + "\xC3\xA9"},
                      CutCase{"two_byte_straddles", std::string(19, 'a') + "\xC3\xA9",
                              std::string(19, 'a')},
                      CutCase{"three_byte_straddles", std::string(18, 'a') + "\xE2\x82\xAC",
                              std::string(18, 'a')},
                      CutCase{"four_byte_straddles", std::string(17, 'a') + "\xF0\x9F\x98\x80",
                              std::string(17, 'a')},
                      CutCase{"four_byte_fits", std::string(16, 'a') + "\xF0\x9F\x98\x80" + "zz",
                              std::string(16, 'a') + "\xF0\x9F\x98\x80"},
                      CutCase{"invalid_bytes_cut_plainly", std::string(19, 'a') + "\xFF\xFF",
                              std::string(19, 'a') + "\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Convert, UpperWordAndLowerWord) {
  struct Case {
    std::string input, upper, lower;
  };
  // Lowering adds 32 to every byte up to Z, not just to letters: the comma (44) becomes L (76),
  // the space @, 0 and 9 become P and Y, and byte 14 a full stop. Bytes above Z stay, those of é
  // included, so they must not be compared as negative chars. Both results are cut at 20 bytes.
  const Case cases[] = {
      {"Hello, World", "HELLO, WORLD", "hello\x4c@world"},
      {"abc xyz 09", "ABC XYZ 09", "abc@xyz@PY"},
      {"\x0e", "\x0e", "."},
      {"this text is longer than twenty", "THIS TEXT IS LONGER ", "this@text@is@longer@"},
      {"caf\xC3\xA9", "CAF\xC3\xA9", "caf\xC3\xA9"},
      {"[]^_`{Z", "[]^_`{Z", "[]^_`{z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperWord(c.input).view(), c.upper) << c.input;
    EXPECT_EQ(Add32UpToZ(c.input).view(), c.lower) << c.input;
  }
}

TEST(Convert, UpperCaseFirstChangesOnlyALeadingLetterAToZ) {
  // The backtick and the brace are the neighbours of a and z in ASCII, so they catch a range one
  // too wide. The empty word has no first byte to change.
  const std::pair<std::string, std::string> cases[] = {
      {"ann", "Ann"},
      {"Bob", "Bob"},
      {"zed", "Zed"},
      {"`a", "`a"},
      {"{a", "{a"},
      {"9a", "9a"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    Word20 word(input);
    UpperCaseFirst(word);
    EXPECT_EQ(word.view(), expected) << input;
  }
}

TEST(Convert, Int16FromText) {
  struct Case {
    const char* text;
    int16_t value;
  };
  // Numbers that fit 32 bits keep their low 16: 32768 turns into -32768, 65536 into 0 and -32769
  // into 32767. Beyond 32 bits the result is 0; 99999999999 proves it, as its low 16 bits would
  // give -6145. Leading spaces and one sign are accepted, but anything after the digits makes the
  // whole text 0.
  const Case cases[] = {
      {"0", 0},          {"42", 42},         {"   42", 42},
      {"+7", 7},         {"-7", -7},         {"", 0},
      {"-", 0},          {"+", 0},           {"   ", 0},
      {"42 ", 0},        {"4 2", 0},         {"x1", 0},
      {"32767", 32767},  {"32768", -32768},  {"65535", -1},
      {"65536", 0},      {"-32769", 32767},  {"2147483647", -1},
      {"2147483648", 0}, {"-2147483648", 0}, {"99999999999", 0},
      {"0065", 65},      {"1e3", 0},         {"-2147483647", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Int16FromText(c.text), c.value) << '"' << c.text << '"';
}

TEST(Convert, DecimalText) {
  EXPECT_EQ(DecimalText(0).view(), "0");
  EXPECT_EQ(DecimalText(50).view(), "50");
  EXPECT_EQ(DecimalText(-12).view(), "-12");
  // The lowest value has no positive partner in 16 bits, so negating it there before writing the
  // digits would go wrong.
  EXPECT_EQ(DecimalText(-32768).view(), "-32768");
  EXPECT_EQ(Int16FromText(DecimalText(32767)), 32767);
}

}  // namespace
}  // namespace tavik
