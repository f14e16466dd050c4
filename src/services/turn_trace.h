#pragma once

#include <string>

namespace tavik {

// Why Tavik gave the answer it gave, gathered during one turn for
// `tavik --trace`: the rule and word position that answered and where a
// learned answer came from. Filling it never draws, reads or writes
// anything, so a traced run behaves exactly like one without.
struct TurnTrace {
  int rule = 0;           // the rule that answered (23 and above: the catch-all)
  int position = 0;       // the word position of its last firing
  std::string source;     // where a learned answer came from; empty otherwise
  std::string last_fact;  // the fact the latest look-up gave, for the fact rules
};

}  // namespace tavik
