#pragma once

#include <cstdint>

#include "driver/trace_log.h"
#include "services/console.h"
#include "services/globals.h"
#include "services/pause.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The driver's state for the whole run: the shared globals, plus the console,
// the pause, the settings values and the one sentence reused for every line.
// Tests build one with fakes.
struct State : Globals {
  State(Console& console_in, Clock& clock_in, Pause& pause_in, Random& random_in, DataDir data_in)
      : Globals(clock_in, random_in, std::move(data_in)), console(console_in), pause(pause_in) {}

  Console& console;
  Pause& pause;

  int16_t typing_delay = 50;
  int16_t bot_color = 10;
  int16_t user_color = 15;
  ParsedSentence current_sentence;

  TraceLog* trace_log = nullptr;  // set by --trace
};

}  // namespace tavik
