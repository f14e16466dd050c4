#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "driver/trace_log.h"
#include "services/console.h"
#include "services/pause.h"
#include "services/run_context.h"
#include "text/parsed_sentence.h"

namespace tavik {

class MemoryGate;  // driver/memory_gate.h

// What a front end that watches its turns is told (a server's metrics): the
// user pressed Enter on a line, and that line's answer is settled and its
// writes done (the typing not begun yet), with the number of facts stored
// then.
class TurnWatch {
 public:
  virtual ~TurnWatch() = default;
  virtual void LineEntered() = 0;
  virtual void AnswerSettled(uint64_t facts) = 0;
};

// The driver's state for the whole run: the run context, plus the console,
// the pause, the settings values and the one sentence reused for every line.
// Tests build one with fakes.
struct State : RunContext {
  State(Console& console_in, Clock& clock_in, Pause& pause_in, Random& random_in, DataDir data_in,
        MemoryStore* store_in = nullptr)
      : RunContext(clock_in, random_in, std::move(data_in), store_in),
        console(console_in),
        pause(pause_in) {}

  Console& console;
  Pause& pause;

  int16_t typing_delay = 50;
  int16_t bot_color = 10;
  int16_t user_color = 15;
  ParsedSentence current_sentence;

  TraceLog* trace_log = nullptr;  // set by --trace

  // What the front end that runs this conversation provides. The terminal
  // leaves all four as they are.
  MemoryGate* gate = nullptr;  // null: the only conversation on its data directory
  // Put before every line this conversation writes to the transcript and
  // the trace, so that a reader can pick one conversation's lines out of
  // many written at once.
  std::string transcript_mark;
  // Called when the settings file cannot be read, in place of the offer to
  // create an initialized file; null: the offer is made.
  std::function<void(std::string_view file_name)> settings_unreadable;
  // A server's visitors own the names they give (memory/name_claims.h): the
  // name question refuses a name another visitor claimed, and a free name
  // given by a visitor with a key becomes that visitor's. An empty key is a
  // visitor without one, who may use a free name but claims none.
  bool names_claimed = false;
  std::string visitor_key;
  // The end of the input before a name is given ends the run without a
  // trace: no transcript lines, no learning, no settings written back (a
  // page looked at and closed). Off, it gives the name BYE as Esc does.
  bool quiet_end_before_name = false;
  TurnWatch* turn_watch = nullptr;  // null: no one watches
};

}  // namespace tavik
