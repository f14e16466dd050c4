#pragma once

#include <string>

#include "driver/state.h"

namespace tavik {

// The 80-column title row: two blanks, the name and version, blanks.
std::string TitleText();

// Clears the screen in cyan, writes the title row and opens the text window
// below it, cleared in cyan.
void SetUpScreen(State& state);

// The box of things a new user should know, centred on the screen (from
// row 8 of the window, 16 columns in, on the 80 by 25 screen).
void ShowNoticeBox(State& state);

}  // namespace tavik
