#include "respond/respond.h"

namespace tavik {

// Interim: no answer rules yet. Every line is settled at once and keeps the
// placeholder reply, which the turn writes as it is.
void RESPOND(Globals& state, ParsedSentence&, int, bool& answered, Line255&) {
  state.LastBlind = 0;
  answered = true;
}

}  // namespace tavik
