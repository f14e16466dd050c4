/*
 * Checks how many terminal columns a character takes, and that the range tables behind the answer
 * are fit for searching. The first test looks up sample characters given as UTF-8 bytes and
 * expects 0, 1 or 2 columns. The second walks the tables themselves, since a misplaced range could
 * make the search miss characters that no sample happens to cover.
 */
#include "platform/display_width.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/display_width_table.h"

namespace tavik {
namespace {

TEST(DisplayWidthTest, CountsColumnsAsTerminalsDo) {
  // Two groups settle conflicts: a combining mark that is also wide must give 0, so zero width
  // goes before wide, and a byte that is not UTF-8 still takes one column.
  const struct {
    const char* name;
    std::string text;
    int width;
  } cases[] = {
      // ASCII and other narrow letters
      {"ASCII letter", "a", 1},
      {"ASCII blank", " ", 1},
      {"ASCII tilde", "~", 1},
      {"Latin-1 letter", "\xc3\xa9", 1},
      {"soft hyphen", "\xc2\xad", 1},
      {"Greek", "\xce\xa9", 1},
      {"box drawing", "\xe2\x94\x80", 1},
      {"spacing mark (Devanagari visarga)", "\xe0\xa4\x83", 1},
      {"halfwidth katakana", "\xef\xbd\xb1", 1},
      {"not UTF-8", "\xff", 1},
      // combining marks and other characters that join the one before
      {"combining acute accent", "\xcc\x81", 0},
      {"combining mark block end", "\xcd\xaf", 0},
      {"combining enclosing circle", "\xe2\x83\x9d", 0},
      {"combining mark, extended block", "\xe1\xaa\xb0", 0},
      {"combining mark that is also wide", "\xe3\x80\xaa", 0},
      {"zero width joiner", "\xe2\x80\x8d", 0},
      {"word joiner", "\xe2\x81\xa0", 0},
      {"right-to-left mark", "\xe2\x80\x8f", 0},
      {"variation selector", "\xef\xb8\x8f", 0},
      {"variation selector supplement", "\xf3\xa0\x84\x80", 0},
      {"Hangul vowel jamo", "\xe1\x85\xa1", 0},
      {"Hangul final jamo", "\xe1\x86\xa8", 0},
      // East Asian wide and fullwidth
      {"CJK ideograph", "\xe6\x97\xa5", 2},
      {"CJK ideograph, first", "\xe4\xb8\x80", 2},
      {"CJK extension A", "\xe3\x90\x80", 2},
      {"CJK extension B", "\xf0\xa0\x80\x80", 2},
      {"unassigned in plane 2", "\xf0\xaf\xbf\xbd", 2},
      {"Hiragana", "\xe3\x81\x82", 2},
      {"Hangul syllable", "\xed\x95\x9c", 2},
      {"Hangul initial jamo", "\xe1\x84\x80", 2},
      {"fullwidth A", "\xef\xbc\xa1", 2},
      {"ideographic space", "\xe3\x80\x80", 2},
      // emoji
      {"emoji", "\xf0\x9f\x98\x80", 2},
      {"emoji, watch", "\xe2\x8c\x9a", 2},
      {"emoji, check mark", "\xe2\x9c\x85", 2},
      {"skin tone modifier", "\xf0\x9f\x8f\xbb", 2},
      {"regional indicator", "\xf0\x9f\x87\xa6", 2},
      {"emoji new in Unicode 15", "\xf0\x9f\xab\xa8", 2},
      {"emoji with default text presentation", "\xe2\x9d\xa4", 1},
  };
  for (const auto& c : cases) {
    // Each text holds a single character, so offset 0 reaches all of it.
    EXPECT_EQ(CharWidthAt(c.text, 0), c.width) << c.name;
  }
}

// The look-up is a binary search: each generated table must be sorted, its
// ranges neither overlapping nor touching.
TEST(DisplayWidthTest, TheGeneratedTablesAreSortedAndDisjoint) {
  using namespace display_width_table;
  const struct {
    const char* name;
    const CodeRange* ranges;
    size_t count;
  } tables[] = {{"zero width", kZeroWidth, kZeroWidthCount}, {"wide", kWide, kWideCount}};
  for (const auto& t : tables) {
    // An empty table would pass the loop below without a single check, so the size is asserted
    // first.
    ASSERT_GT(t.count, 50u) << t.name;
    for (size_t i = 0; i < t.count; ++i) {
      // Equal ends are allowed: they make a range of one character.
      EXPECT_LE(t.ranges[i].first, t.ranges[i].last) << t.name << " range " << i;
      // The first range has no neighbour before it, and i - 1 would wrap around at 0.
      if (i > 0) {
        // The + 1 also rejects ranges that merely touch: after one ending at 5, a start at 6 fails
        // and 7 passes. Together with the check above, this proves the ascending order too.
        EXPECT_GT(t.ranges[i].first, t.ranges[i - 1].last + 1) << t.name << " range " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tavik
