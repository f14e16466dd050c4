#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "text/fixed_text.h"

namespace tavik {

// The categories the parser tags a word with: the keyword table's rows, and
// the adjective and noun of a noun phrase. A word of no category is tagged
// with itself, upper-cased (see PlainWord).
enum class WordCategory {
  kGreeting,    // HI, HELLO
  kNounMarker,  // the articles
  kInsult,
  kTavik,  // YOU, YOURSELF: words for Tavik itself
  kAffirmative,
  kQuestion,    // WHAT, HOW, WHY, WHO
  kDefinition,  // IS, ARE: the verb of an X-is-Y fact
  kName,        // the names of the people file
  kWeather,
  kTime,
  kNegative,
  kModifier,  // VERY, ABSOLUTELY, REALLY, TOO
  kPronoun,
  kWill,
  kAdjective,  // a word of the adjectives file
  kNoun,       // the word an article's phrase ends on
};

// The tag text of a category, as the parsed sentence, the keyword table and
// the trace hold it ("GREETINGX", ...), in the order of WordCategory.
inline constexpr std::string_view kCategoryTags[] = {
    "GREETINGX", "NOUNMARKX", "INSULTX",   "TAVIKX", "AFFIRMX",  "QUESTIONX", "DEFX",       "NAMEX",
    "WEATHERX",  "TIMEX",     "NEGATIVEX", "MODX",   "PRONOUNX", "WILLX",     "ADJECTIVEX", "NOUNX",
};
static_assert(std::size(kCategoryTags) == static_cast<size_t>(WordCategory::kNoun) + 1);

constexpr std::string_view CategoryTag(WordCategory category) {
  return kCategoryTags[static_cast<size_t>(category)];
}

// The tag of a word that belongs to no category: the word itself, upper
// case. Made from a literal only, checked as the program compiles: a text
// that is not upper-case letters, or that is a category's tag, does not
// compile (a category is named by WordCategory).
class PlainWord {
 public:
  consteval explicit PlainWord(const char* word) : word_(word) {
    if (word_.empty()) throw "a plain word is not empty";
    for (const char c : word_) {
      if (c < 'A' || c > 'Z') throw "a plain word is upper-case letters";
    }
    for (const std::string_view tag : kCategoryTags) {
      if (word_ == tag) throw "name a category by WordCategory";
    }
  }
  constexpr std::string_view view() const { return word_; }

 private:
  std::string_view word_;
};

// One word's tag as the parsed sentence holds it, compared with a category
// or a plain word; comparing it with free text does not compile.
class WordTag {
 public:
  explicit WordTag(const Word20& text) : text_(&text) {}

  const Word20& text() const { return *text_; }
  std::string_view view() const { return text_->view(); }
  bool empty() const { return text_->empty(); }

  bool operator==(WordCategory category) const { return text_->view() == CategoryTag(category); }
  bool operator==(PlainWord word) const { return text_->view() == word.view(); }
  bool operator==(const WordTag& other) const { return *text_ == *other.text_; }
  bool operator==(std::string_view) const = delete;
  bool operator==(const char*) const = delete;

 private:
  const Word20* text_;
};

}  // namespace tavik
