#pragma once

#include "text/fixed_text.h"

namespace tavik {

// The object form of a subject pronoun: "him" for HE, "her" for SHE (in any
// case); any other word unchanged.
Word20 ObjectPronoun(const Word20& word);

}  // namespace tavik
