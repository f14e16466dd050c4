#include "memory/stimulus_response.h"

namespace tavik {

// Interim: the stimulus-response memory is not built yet, so nothing is learned.
void LEARNSR(Globals&, const Line255&, Line255&) {}

}  // namespace tavik
