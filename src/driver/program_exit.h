#pragma once

namespace tavik {

// Thrown to end the program at once with `status`, after the terminal has
// been restored by the unwinding.
struct ProgramExit {
  int status;
};

}  // namespace tavik
