#include "analysis/parser.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "analysis/keyword_table.h"
#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "text/convert.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// The eight characters that parsing marks; every other character stays.
constexpr std::string_view kPunctuation = "!(),./?\\";

bool IsPunctuation(char c) {
  return kPunctuation.find(c) != std::string_view::npos;
}

// Splits a contraction at the first apostrophe followed by R, S, T or M (in
// any case). A fixed number of bytes is cut from the end of the word wherever
// the apostrophe stands (a cut longer than the word leaves it empty, and a
// multi-byte character that the cut would split goes whole); the word that
// the contraction stands for is returned and the cut word may be replaced.
// Returns false when the word has no such apostrophe.
bool SplitContraction(Word20& word, Word20& inserted) {
  for (size_t i = 0; i + 1 < word.size(); ++i) {
    if (word[i] != '\'') continue;
    const char letter = AsciiUpper(word[i + 1]);
    size_t cut;
    switch (letter) {
      case 'R':
        cut = 3;
        break;
      case 'S':
      case 'T':
      case 'M':
        cut = 2;
        break;
      default:
        continue;
    }
    word.Truncate(Utf8SafePrefix(word.view(), word.size() > cut ? word.size() - cut : 0));
    const Word20 upper = UpperWord(word);
    switch (letter) {
      case 'R':
        inserted = "are";
        break;
      case 'S':
        inserted = upper == "LET" ? "us" : "is";
        break;
      case 'T':
        if (upper == "DON") word = "do";
        if (upper == "WON") word = "will";
        inserted = "NOT";
        break;
      default:
        inserted = "am";
        break;
    }
    return true;
  }
  return false;
}

// Splits the line into words and count, marking its punctuation on the way.
// Returns when the line ends or the word slots are used up; the rest of the
// line is then left as it stands.
void SplitWords(ParsedSentence& sentence) {
  Line255& line = sentence.line;
  for (size_t i = 0; i < line.size(); ++i) {
    if (IsPunctuation(line[i])) line.Set(i, kMarkChar);
    const char c = line[i];
    if (c != ' ') {
      sentence.words[sentence.count].Append(c);
      continue;
    }
    // A blank after word 30 ends the walk; word 30 is not split.
    if (sentence.count == kMaxWords) return;
    ++sentence.count;
    Word20 inserted;
    if (SplitContraction(sentence.words[sentence.count - 1], inserted)) {
      sentence.words[sentence.count] = inserted;
      // A split of word 29 fills the last slot and ends the walk.
      if (sentence.count == kMaxWords) return;
      ++sentence.count;
    }
  }
}

void RemoveMarks(Word20& word) {
  Word20 kept;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != kMarkChar) kept.Append(word[i]);
  }
  word = kept;
}

// The words of the adjective file, as its lines read (cut to a word's
// length): the first line is read before the end is tested, and a read at
// the end yields the empty text, so an empty file lists the empty word. Built
// once for each content of the file and kept with it.
struct AdjectiveSet {
  explicit AdjectiveSet(std::string_view bytes) {
    LineReader lines(bytes);
    do {
      words.insert(lines.ReadLine(Word20::kCapacity));
    } while (!lines.AtEnd());
  }
  std::unordered_set<std::string> words;
};

// What classifying a word reads from the data files, read once for a whole
// sentence: the keyword table (with the names of the people file) and the
// adjectives.
class Classifier {
 public:
  explicit Classifier(RunContext& state) : state_(state) {
    FillKeywordTable(state, table_);
    content_ = state.store.Contents(SmallMemory::kAdjectives, kCachedFileBytes);
    if (content_) adjectives_ = &content_->Get<AdjectiveSet>();
  }

  Word20 operator()(const Word20& word) const {
    Word20 result = LookUpCategory(table_, word);
    const Word20 upper = UpperWord(word);
    if (result.empty()) result = upper;
    if (IsAdjective(upper)) result = CategoryTag(WordCategory::kAdjective);
    return result;
  }

 private:
  bool IsAdjective(const Word20& upper) const {
    if (adjectives_ != nullptr) return adjectives_->words.contains(upper.str());
    // A file too large to keep is read through each time.
    const std::unique_ptr<LineReader> lines = state_.store.Read(SmallMemory::kAdjectives);
    do {
      if (lines->ReadLine(Word20::kCapacity) == upper.view()) return true;
    } while (!lines->AtEnd());
    return false;
  }

  RunContext& state_;
  KeywordTable table_;
  std::shared_ptr<const CachedFile> content_;
  const AdjectiveSet* adjectives_ = nullptr;
};

// Tags every word; an article starts a noun phrase: adjectives and
// intensifiers keep their tags and the next other word becomes NOUNX. The
// phrase may run into the empty slots after count, never past slot 30.
void TagWords(RunContext& state, ParsedSentence& sentence) {
  const Classifier classify(state);
  for (int k = 1; k <= kMaxWords; ++k) sentence.tags[k] = UpperWord(sentence.words[k]);
  for (int k = 1; k <= sentence.count; ++k) {
    sentence.tags[k] = classify(sentence.words[k]);
    if (sentence.Tag(k) != WordCategory::kNounMarker) continue;
    while (k < kMaxWords) {
      ++k;
      sentence.tags[k] = classify(sentence.words[k]);
      const WordTag tag = sentence.Tag(k);
      if (tag == WordCategory::kAdjective || tag == WordCategory::kModifier) continue;
      sentence.tags[k] = CategoryTag(WordCategory::kNoun);
      break;
    }
  }
}

}  // namespace

Word20 TagWord(RunContext& state, const Word20& word) {
  return Classifier(state)(word);
}

void ParseSentence(RunContext& state, ParsedSentence& sentence) {
  sentence.as_typed = sentence.line;
  for (Word20& word : sentence.words) word.Clear();
  for (Word20& tag : sentence.tags) tag.Clear();
  sentence.count = 1;
  SplitWords(sentence);
  for (int k = 1; k <= sentence.count; ++k) RemoveMarks(sentence.words[k]);
  TagWords(state, sentence);
}

}  // namespace tavik
