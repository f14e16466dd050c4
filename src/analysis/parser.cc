#include "analysis/parser.h"

#include "common/convert.h"

namespace tavik {

namespace {

bool IsPunctuation(char c) {
  switch (c) {
    case '!': case '(': case ')': case ',': case '.': case '/': case '?': case '\\':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Interim parser: splits at single blanks and tags each word with its upper-case
// form. Keyword categories, contractions and noun phrases come with the full parser.
void PARSE(State&, ParsedSentence& sentence) {
  sentence.AsTyped = sentence.Line;
  for (auto& w : sentence.Words) w.Clear();
  for (auto& t : sentence.Tags) t.Clear();
  sentence.Count = 1;
  for (size_t i = 0; i < sentence.Line.size(); ++i) {
    if (IsPunctuation(sentence.Line[i])) sentence.Line.Set(i, MARK_CHAR);
    const char c = sentence.Line[i];
    if (c == ' ') {
      if (sentence.Count == kMaxWords) break;
      ++sentence.Count;
    } else if (c != MARK_CHAR) {
      sentence.Words[sentence.Count].Append(c);
    }
  }
  for (int k = 1; k <= sentence.Count; ++k) sentence.Tags[k] = TOUPPER(sentence.Words[k]);
}

}  // namespace tavik
