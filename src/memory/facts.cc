#include "memory/facts.h"

#include <string>

#include "common/data_files.h"
#include "common/data_names.h"

namespace tavik {

namespace {

// Words first..last, each followed by one blank, in the case typed.
std::string JoinWords(const ParsedSentence& sentence, int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) {
    text.append(sentence.Words[k].view());
    text += ' ';
  }
  return text;
}

}  // namespace

void AppendFact(Globals& state, const ParsedSentence& sentence, int i) {
  AppendLine(state.data, DataFileName(kIs1Base), JoinWords(sentence, 1, i - 1));
  AppendLine(state.data, DataFileName(kIs2Base), JoinWords(sentence, i + 1, sentence.Count));
  AppendLine(state.data, DataFileName(kIs3Base), state.UserName.view());
}

// Interim: removing facts comes with the fact memory's lookups.
void UNLEARNIS(Globals&, const ParsedSentence&, int) {}

}  // namespace tavik
