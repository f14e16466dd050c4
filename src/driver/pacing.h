#pragma once

#include <cstdint>

#include "driver/state.h"

namespace tavik {

// The console colour for a settings value: its low four bits, as a PC text
// attribute takes them.
inline int PcColor(int16_t value) {
  return value & 15;
}

// Pauses `ms` milliseconds; nothing at all for 0 or less, or once nobody
// reads the output: pacing is for someone watching.
inline void PauseFor(State& state, int ms) {
  if (ms > 0 && state.console.OutputOpen()) state.pause.Wait(ms);
}

}  // namespace tavik
