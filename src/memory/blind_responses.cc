#include "memory/blind_responses.h"

namespace tavik {

// Interim: there are no stored blind responses yet, so nothing is removed and
// the answer stays as the turn set it.
void UNLEARNBR(Globals&, Line255&) {}

}  // namespace tavik
