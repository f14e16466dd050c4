#include "memory/stimulus_response.h"

namespace tavik {

// Interim: the stimulus-response memory is not built yet, so nothing is learned.
void LOADSR(Globals&, SrMemory& memory) {
  memory.Stimulus[0] = "0";
  memory.Response[0] = "0";
}
void SAVESR(Globals&, const SrMemory&) {}
void CHECKSR(Globals&, const ParsedSentence&, Line255&) {}
void LEARNSR(Globals&, const Line255&, Line255&) {}

}  // namespace tavik
