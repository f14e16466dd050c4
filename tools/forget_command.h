#pragma once

#include <string>

namespace tavik {

// tavik-init --forget NAME DIR: forgets one person in the data directory DIR
// (see ForgetPerson) while no tavik uses it, and says on stdout what was
// removed, one line per kind. Returns the exit status: 0 when something was
// removed; 1 when NAME is unknown there (nothing changed), when a tavik holds
// the directory's lock, or on a file error; 2 for an empty NAME.
int ForgetCommand(const std::string& dir, const std::string& name);

}  // namespace tavik
