#pragma once

#include <cstdint>

#include "common/clock.h"
#include "common/data_files.h"
#include "common/random.h"
#include "common/text.h"
#include "common/turn_trace.h"

namespace tavik {

// What the parser, the memories and the answer rules may use: the random
// draws, the clock, the data files and the conversation globals they read and
// write. The console and the pause are not here, so those layers cannot reach
// the screen or the typewriter's timing; only the driver's State holds them.
struct Globals {
  Globals(Clock& clock_in, Random& random_in, DataDir data_in)
      : clock(clock_in), random(random_in), data(std::move(data_in)) {}

  Clock& clock;
  Random& random;
  DataDir data;

  Word20 UserName;
  Line255 Teller;         // who told the fact ASSOCIATION returned last
  int16_t LastBlind = 0;  // line number of the stored blind response said last

  // Set only while a traced run makes an answer: the memories and the rules
  // note there why they answered as they did.
  TurnTrace* trace = nullptr;
};

}  // namespace tavik
