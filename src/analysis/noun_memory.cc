#include "analysis/noun_memory.h"

namespace tavik {

// Interim: the noun memory is not built yet, so nothing is learned.
void LEARNNOUN(State&, const Word20&) {}

}  // namespace tavik
