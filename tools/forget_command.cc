/*
 * Removes one person from a data directory on behalf of a command line and turns the outcome into
 * messages and an exit status. The lock on the directory is taken before ForgetPerson runs and is
 * held until the function returns. Results go to standard output, refusals and errors to standard
 * error.
 */
#include "forget_command.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "memory/forget_person.h"
#include "platform/safe_text.h"
#include "storage/data_files.h"
#include "storage/file_error.h"

namespace tavik {

namespace {

// "1 fact", "2 facts".
std::string Count(int32_t n, const char* noun) {
  // Only 1 is singular, so 0 gives "0 facts".
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

int ForgetCommand(const std::string& dir, const std::string& name) {
  if (name.empty()) {
    std::fputs("tavik-init: --forget needs a name\nTry 'tavik-init --help'.\n", stderr);
    return 2;
  }
  // The name may come from someone else's request: it is echoed without
  // controls, like any stored text.
  const std::string shown = "'" + SafeText(name) + "'";
  // Declared outside the try block so that the handler below can still release it.
  std::optional<DataDirLock> lock;
  try {
    const DataDir data(dir);
    std::optional<DataDirLock> taken = LockDataDir(data);
    if (!taken) {
      std::fprintf(stderr, "tavik-init: a tavik is using %s; nothing changed (stop it first)\n",
                   dir.c_str());
      return 1;
    }
    // From here on a FileError finds the lock set; one thrown by DataDir or LockDataDir finds it
    // empty, with nothing to release.
    lock.emplace(std::move(*taken));
    const ForgottenPerson forgotten = ForgetPerson(data, name);
    if (forgotten.Nothing()) {
      std::fprintf(stderr,
                   "tavik-init: nobody called %s in %s: no fact told by or about them, not in "
                   "people.TVK; nothing changed\n",
                   shown.c_str(), dir.c_str());
      // As tavik does after a failed run: a lock file made for nothing goes.
      lock->ReleaseAndRemoveIfCreated();
      return 1;
    }
    std::printf("tavik-init: removed %s told by %s\n", Count(forgotten.facts_told, "fact").c_str(),
                shown.c_str());
    std::printf("tavik-init: removed %s about %s told by others\n",
                Count(forgotten.facts_about, "fact").c_str(), shown.c_str());
    std::printf("tavik-init: removed %s from people.TVK\n", Count(forgotten.names, "name").c_str());
    return 0;
  } catch (const FileError& error) {
    // Same cleanup as for an unknown name.
    if (lock) lock->ReleaseAndRemoveIfCreated();
    std::fprintf(stderr, "tavik-init: cannot %s %s in %s: %s\n", error.operation().c_str(),
                 error.file().c_str(), dir.c_str(), std::strerror(error.error_number()));
    return 1;
  }
}

}  // namespace tavik
