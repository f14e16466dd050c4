#include "analysis/sentence_memory.h"

namespace tavik {

// Interim: the sentence-frame memory is not built yet, so nothing is learned.
void LEARNSENT(State&, const ParsedSentence&) {}

}  // namespace tavik
