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
    text.append(sentence.Word(k).view());
    text += ' ';
  }
  return text;
}

}  // namespace

void AppendFact(Globals& state, const ParsedSentence& sentence, int i) {
  AppendLinesTogether(state.data, {{DataFileName(kIs1Base), JoinWords(sentence, 1, i - 1)},
                                   {DataFileName(kIs2Base), JoinWords(sentence, i + 1, sentence.Count)},
                                   {DataFileName(kIs3Base), state.UserName.str()}});
}

// Interim: removing facts comes with the fact memory's lookups.
void UNLEARNIS(Globals&, const ParsedSentence&, int) {}

// Interim: the lookups come with the fact memory.
int32_t NUMASSOC(Globals&, const Line255&) { return 0; }
Line255 ASSOCIATION(Globals& state, const Line255&, int32_t, bool) {
  state.Teller = "***";
  return Line255();
}

}  // namespace tavik
