#include "platform/display_width.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik {
namespace {

TEST(DisplayWidthTest, CountsColumnsAsTerminalsDo) {
  const struct {
    const char* name;
    std::string text;
    int width;
  } cases[] = {
      {"ASCII letter", "a", 1},
      {"Latin-1 letter", "\xc3\xa9", 1},
      {"combining acute accent", "\xcc\x81", 0},
      {"combining mark block end", "\xcd\xaf", 0},
      {"Greek", "\xce\xa9", 1},
      {"CJK ideograph", "\xe6\x97\xa5", 2},
      {"Hiragana", "\xe3\x81\x82", 2},
      {"Hangul syllable", "\xed\x95\x9c", 2},
      {"Hangul vowel jamo", "\xe1\x85\xa1", 0},
      {"fullwidth A", "\xef\xbc\xa1", 2},
      {"halfwidth katakana", "\xef\xbd\xb1", 1},
      {"ideographic space", "\xe3\x80\x80", 2},
      {"emoji", "\xf0\x9f\x98\x80", 2},
      {"CJK extension B", "\xf0\xa0\x80\x80", 2},
      {"zero width joiner", "\xe2\x80\x8d", 0},
      {"variation selector", "\xef\xb8\x8f", 0},
      {"box drawing", "\xe2\x94\x80", 1},
      {"not UTF-8", "\xff", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharWidthAt(c.text, 0), c.width) << c.name;
  }
}

}  // namespace
}  // namespace tavik
