#include "memory/blind_responses.h"

namespace tavik {

// Interim: there are no stored blind responses yet.
Line255 BLINDR(Globals&, Line255&, bool) { return Line255(); }
void UNLEARNBR(Globals&, Line255&) {}

}  // namespace tavik
