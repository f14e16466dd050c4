#include "memory/people.h"

namespace tavik {

// Interim: the people memory is not built yet.
void LEARNPERSON(State&) {}

}  // namespace tavik
