#pragma once

#include <cstdint>

#include "common/clock.h"
#include "common/console.h"
#include "common/data_files.h"
#include "common/parsed_sentence.h"
#include "common/pause.h"
#include "common/random.h"
#include "common/text.h"

namespace tavik {

// The conversation state that lives for the whole run, together with the
// platform services every part reaches through it. Tests build one with fakes.
struct State {
  State(Console& console_in, Clock& clock_in, Pause& pause_in, Random& random_in, DataDir data_in)
      : console(console_in),
        clock(clock_in),
        pause(pause_in),
        random(random_in),
        data(std::move(data_in)) {}

  Console& console;
  Clock& clock;
  Pause& pause;
  Random& random;
  DataDir data;

  Word20 UserName;
  int16_t TypingDelay = 50;
  int16_t BotColor = 10;
  int16_t UserColor = 15;
  ParsedSentence CurrentSentence;
  Line255 Teller;
  int16_t LastBlind = 0;
};

}  // namespace tavik
