#include "memory/blind_responses.h"

namespace tavik {

// Interim: there are no stored blind responses yet. Generating gives one
// fixed text, so that the answer rules' catch-all always ends a turn.
Line255 BLINDR(Globals&, Line255&, bool generate) {
  return generate ? Line255("<INTERIM BLIND RESPONSE>") : Line255();
}
void UNLEARNBR(Globals&, Line255&) {}

}  // namespace tavik
