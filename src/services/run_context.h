#pragma once

#include <cstdint>

#include "services/clock.h"
#include "services/random.h"
#include "services/turn_trace.h"
#include "storage/data_files.h"
#include "text/fixed_text.h"

namespace tavik {

// What the parser, the memories and the answer rules may use: the random
// draws, the clock, the data files and the run's own values they read and
// write. The console and the pause are not here, so those layers cannot reach
// the screen or the typewriter's timing; only the driver's State holds them.
struct RunContext {
  RunContext(Clock& clock_in, Random& random_in, DataDir data_in)
      : clock(clock_in), random(random_in), data(std::move(data_in)) {}

  Clock& clock;
  Random& random;
  DataDir data;

  Word20 user_name;
  Line255 teller;               // who told the fact FactAbout returned last
  int16_t last_blind_line = 0;  // line number of the stored blind response said last

  // Set only while a traced run makes an answer: the memories and the rules
  // note there why they answered as they did.
  TurnTrace* trace = nullptr;
};

}  // namespace tavik
