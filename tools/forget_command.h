#pragma once

#include <string>

#include "memory/forget_person.h"

namespace tavik {

class MemoryStore;

// tavik-init --forget NAME DIR: forgets one person in the data directory DIR
// (see ForgetPerson) while no tavik uses it, and says on stdout what was
// removed, one line per kind (and that the name's claim was released, when
// it had one). Returns the exit status: 0 when something was
// removed; 1 when NAME is unknown there (nothing changed), when a tavik holds
// the directory's lock, or on a file error; 2 for an empty NAME.
int ForgetCommand(const std::string& dir, const std::string& name);

// tavik-init --release NAME DIR: frees a name a server's visitor claimed
// (memory/name_claims.h), for a visitor who lost the cookie, while no tavik
// uses DIR. Returns 0 when the name was claimed and is free now; 1 when it
// was not claimed (nothing changed), a tavik holds the lock, or on a file
// error; 2 for an empty NAME.
int ReleaseCommand(const std::string& dir, const std::string& name);

// The reports of both, for a memory called `where` (a directory, a
// database): what a forgetting removed, or that the name was unknown;
// that a name was released, or was not claimed. Each returns the exit
// status.
int ReportForgotten(const ForgottenPerson& forgotten, const std::string& name,
                    const std::string& where);
int ReportReleased(bool released, const std::string& name, const std::string& where);

// The status of a command given an empty NAME, after saying so.
int NeedsName(const char* option);

}  // namespace tavik
