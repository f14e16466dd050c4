#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

// Whether the terminal type `term` can put the cursor at a given row and
// column (the terminfo capability cup), read from its compiled terminfo
// entry in the first of `directories` that holds one (as <dir>/x/xterm or
// <dir>/78/xterm). nullopt when no directory holds a readable, well-formed
// entry, or `term` is no plain name (empty, with a '/', starting with '.').
std::optional<bool> TerminfoHasCursorAddressing(std::string_view term,
                                                const std::vector<std::string>& directories);

// The directories where terminfo entries are looked for, in the usual order:
// $TERMINFO, ~/.terminfo, the entries of $TERMINFO_DIRS (an empty one meaning
// the system's), then /etc/terminfo, /lib/terminfo, /usr/share/terminfo.
std::vector<std::string> TerminfoDirectories();

}  // namespace tavik
