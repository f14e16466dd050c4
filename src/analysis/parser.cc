#include "analysis/parser.h"

#include <string_view>

#include "analysis/keyword_table.h"
#include "common/convert.h"
#include "common/data_files.h"
#include "common/data_names.h"
#include "common/utf8.h"

namespace tavik {

namespace {

// The eight characters that parsing marks; every other character stays.
constexpr std::string_view kPunctuation = "!(),./?\\";

bool IsPunctuation(char c) {
  return kPunctuation.find(c) != std::string_view::npos;
}

char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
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
    const char letter = UpperCase(word[i + 1]);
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
    const Word20 upper = TOUPPER(word);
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

// Splits Line into Words and Count, marking its punctuation on the way.
// Returns when the line ends or the word slots are used up; the rest of the
// line is then left as it stands.
void SplitWords(ParsedSentence& sentence) {
  Line255& line = sentence.Line;
  for (size_t i = 0; i < line.size(); ++i) {
    if (IsPunctuation(line[i])) line.Set(i, MARK_CHAR);
    const char c = line[i];
    if (c != ' ') {
      sentence.Words[sentence.Count].Append(c);
      continue;
    }
    // A blank after word 30 ends the walk; word 30 is not split.
    if (sentence.Count == kMaxWords) return;
    ++sentence.Count;
    Word20 inserted;
    if (SplitContraction(sentence.Words[sentence.Count - 1], inserted)) {
      sentence.Words[sentence.Count] = inserted;
      // A split of word 29 fills the last slot and ends the walk.
      if (sentence.Count == kMaxWords) return;
      ++sentence.Count;
    }
  }
}

void RemoveMarks(Word20& word) {
  Word20 kept;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != MARK_CHAR) kept.Append(word[i]);
  }
  word = kept;
}

// Tags every word; an article starts a noun phrase: adjectives and
// intensifiers keep their tags and the next other word becomes NOUNX. The
// phrase may run into the empty slots after Count, never past slot 30.
void TagWords(Globals& state, ParsedSentence& sentence) {
  for (int k = 1; k <= kMaxWords; ++k) sentence.Tags[k] = TOUPPER(sentence.Words[k]);
  for (int k = 1; k <= sentence.Count; ++k) {
    sentence.Tags[k] = CLASSIFY(state, sentence.Words[k]);
    if (sentence.Tags[k] != "NOUNMARKX") continue;
    while (k < kMaxWords) {
      ++k;
      sentence.Tags[k] = CLASSIFY(state, sentence.Words[k]);
      if (sentence.Tags[k] == "ADJECTIVEX" || sentence.Tags[k] == "MODX") continue;
      sentence.Tags[k] = "NOUNX";
      break;
    }
  }
}

}  // namespace

Word20 CLASSIFY(Globals& state, const Word20& word) {
  KeywordTable table;
  INITERESPONSE(state, table);
  Word20 result = LookUpCategory(table, word);
  const Word20 upper = TOUPPER(word);
  if (result.empty()) result = upper;

  // The first line is read before the end is tested, and a read at the end
  // yields the empty text: an empty ad file lists the empty word.
  LineReader adjectives(state.data, DataFileName(kAdBase));
  do {
    if (adjectives.ReadLine(Word20::kCapacity) == upper.view()) {
      result = "ADJECTIVEX";
      break;
    }
  } while (!adjectives.AtEnd());
  return result;
}

void PARSE(Globals& state, ParsedSentence& sentence) {
  sentence.AsTyped = sentence.Line;
  for (Word20& word : sentence.Words) word.Clear();
  for (Word20& tag : sentence.Tags) tag.Clear();
  sentence.Count = 1;
  SplitWords(sentence);
  for (int k = 1; k <= sentence.Count; ++k) RemoveMarks(sentence.Words[k]);
  TagWords(state, sentence);
}

}  // namespace tavik
