/*
 * Checks the text helpers that stand between arbitrary bytes and the screen. SafeText is run over
 * a table of named byte strings, and each case compares the whole result, so both a missed
 * replacement and a needless one fail. FitToColumns and TrimTrailingBlanks have tests of their
 * own, where widths are counted in characters and not in bytes.
 */
#include "platform/safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik {
namespace {

struct SafeCase {
  const char* name;
  std::string input;
  std::string expected;
};

// A failing case is named by its name, not by a dump of its bytes.
void PrintTo(const SafeCase& c, std::ostream* os) {
  *os << c.name;
}

class SafeTextTest : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeTextTest, ReplacesWhatATerminalCouldActOn) {
  EXPECT_EQ(SafeText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeTextTest,
    ::testing::Values(
        SafeCase{"Ascii", "Hello, world! ~{}", "Hello, world! ~{}"}, SafeCase{"Empty", "", ""},
        SafeCase{"BackspaceKept", "Hellp\bo", "Hellp\bo"}, SafeCase{"Esc", "a\x1b[2Jb", "a?[2Jb"},
        SafeCase{"OtherC0Controls", std::string("\0\x01\a\t\n\r\x0e\x1f", 8), "????????"},
        SafeCase{"Delete",
                 "a\x7f"
                 "b",
                 "a?b"},
        SafeCase{"TwoByteKept", "caf\xc3\xa9", "caf\xc3\xa9"},
        SafeCase{"ThreeByteKept", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        SafeCase{"FourByteKept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        SafeCase{"FirstAboveC1Kept", "\xc2\xa0", "\xc2\xa0"},
        SafeCase{"C1AsBytes",
                 "a\x9b"
                 "2J\x85",
                 "a?2J?"},
        SafeCase{"C1Sequences",
                 "\xc2\x80x\xc2\x9b"
                 "2J\xc2\x9f",
                 "?x?2J?"},
        SafeCase{"StrayContinuation",
                 "a\x80\xbf"
                 "b",
                 "a??b"},
        SafeCase{"TruncatedAtEnd", "ab\xe2\x82", "ab??"},
        SafeCase{"LeadWithoutContinuation",
                 "\xc3"
                 "a",
                 "?a"},
        SafeCase{"Overlong", "\xc0\xaf\xe0\x80\xaf", "?????"},
        SafeCase{"Surrogate", "\xed\xa0\x80", "???"},
        SafeCase{"AboveUnicode", "\xf4\x90\x80\x80\xff", "?????"},
        // Bidirectional controls: one each for U+202A..U+202E,
        // U+2066..U+2069, U+200E, U+200F and U+061C.
        SafeCase{"BidiEmbeddingsAndOverrides",
                 "a\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae"
                 "b",
                 "a?????b"},
        SafeCase{"BidiIsolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "????"},
        SafeCase{"BidiMarks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "???"},
        SafeCase{"NeighboursOfBidiKept",
                 "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d\xd8\x9b",
                 "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d\xd8\x9b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The title has 13 characters, so a width of 16 adds three blanks. Cutting must not split a
// character: two columns of the fifth case keep three bytes, C3 A9 and t. Zero and negative widths
// give an empty string.
TEST(FitToColumnsTest, PadsOrCutsByCharacters) {
  struct Case {
    std::string text;
    int columns;
    std::string expected;
  };
  const Case cases[] = {
      {"  TAVIK v2.11", 16, "  TAVIK v2.11   "},
      {"abcdef", 4, "abcd"},
      {"abcd", 4, "abcd"},
      {"", 3, "   "},
      {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},  // a two-byte character is one column
      {"\xc3\xa9", 3, "\xc3\xa9  "},
      {"abc", 0, ""},
      {"abc", -5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitToColumns(c.text, c.columns), c.expected) << c.text << " in " << c.columns;
  }
}

// Leading and inner blanks stay, and a text of blanks alone becomes empty.
TEST(TrimTrailingBlanksTest, RemovesOnlyTrailingBlanks) {
  EXPECT_EQ(TrimTrailingBlanks("  TAVIK v2.11    "), "  TAVIK v2.11");
  EXPECT_EQ(TrimTrailingBlanks("    "), "");
  EXPECT_EQ(TrimTrailingBlanks("a b"), "a b");
}

}  // namespace
}  // namespace tavik
