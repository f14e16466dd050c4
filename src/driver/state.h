#pragma once

#include <cstdint>

#include "common/console.h"
#include "common/globals.h"
#include "common/parsed_sentence.h"
#include "common/pause.h"
#include "driver/trace_log.h"

namespace tavik {

// The driver's state for the whole run: the shared globals, plus the console,
// the pause, the settings values and the one sentence reused for every line.
// Tests build one with fakes.
struct State : Globals {
  State(Console& console_in, Clock& clock_in, Pause& pause_in, Random& random_in, DataDir data_in)
      : Globals(clock_in, random_in, std::move(data_in)), console(console_in), pause(pause_in) {}

  Console& console;
  Pause& pause;

  int16_t TypingDelay = 50;
  int16_t BotColor = 10;
  int16_t UserColor = 15;
  ParsedSentence CurrentSentence;

  TraceLog* trace_log = nullptr;  // set by --trace
};

}  // namespace tavik
