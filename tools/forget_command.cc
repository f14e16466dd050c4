/*
 * Runs the --forget and --release commands of tavik-init on one data directory. Both refuse an
 * empty name with status 2, then take the directory's lock, open a FileMemory on it and pass what
 * the memory code returned to a report function. The report's return value travels back through
 * WhileLocked as the exit status and also decides there what happens to the lock file. The reports
 * know nothing of directories or locks, so they can describe another kind of memory too.
 */
#include "forget_command.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "memory/forget_person.h"
#include "memory/name_claims.h"
#include "platform/safe_text.h"
#include "storage/data_files.h"
#include "storage/file_error.h"
#include "store/file_memory.h"

namespace tavik {

namespace {

// "1 fact", "2 facts".
std::string Count(int32_t n, const char* noun) {
  // Adds a plain s for every number but 1, so 0 gives "0 facts"; a noun with another plural would
  // come out wrong.
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Runs `change` on DIR while holding its lock. `change` returns the exit
// status; 1 means it changed nothing, and a lock file made for it goes
// again, as tavik does after a failed run.
int WhileLocked(const std::string& dir, const std::function<int(const DataDir&)>& change) {
  // Declared outside the try so that the handler can still reach the lock when the change throws
  // after it was taken.
  std::optional<DataDirLock> lock;
  try {
    const DataDir data(dir);
    std::optional<DataDirLock> taken = LockDataDir(data);
    if (!taken) {
      std::fprintf(stderr, "tavik-init: a tavik is using %s; nothing changed (stop it first)\n",
                   dir.c_str());
      return 1;
    }
    lock.emplace(std::move(*taken));
    const int status = change(data);
    if (status != 0) lock->ReleaseAndRemoveIfCreated();
    return status;
  } catch (const FileError& error) {
    // Empty when opening the directory or taking the lock was what failed; there is then nothing
    // to release.
    if (lock) lock->ReleaseAndRemoveIfCreated();
    std::fprintf(stderr, "tavik-init: cannot %s %s in %s: %s\n", error.operation().c_str(),
                 error.file().c_str(), dir.c_str(), std::strerror(error.error_number()));
    return 1;
  }
}

// The name as the messages show it: it may come from someone else's
// request, so it is echoed without controls, like any stored text.
std::string Shown(const std::string& name) {
  return "'" + SafeText(name) + "'";
}

}  // namespace

int NeedsName(const char* option) {
  std::fprintf(stderr, "tavik-init: %s needs a name\nTry 'tavik-init --help'.\n", option);
  return 2;
}

int ReportForgotten(const ForgottenPerson& forgotten, const std::string& name,
                    const std::string& where) {
  const std::string shown = Shown(name);
  if (forgotten.Nothing()) {
    std::fprintf(stderr,
                 "tavik-init: nobody called %s in %s: no fact told by or about them, not in "
                 "people.TVK, no claim; nothing changed\n",
                 shown.c_str(), where.c_str());
    return 1;
  }
  std::printf("tavik-init: removed %s told by %s\n", Count(forgotten.facts_told, "fact").c_str(),
              shown.c_str());
  std::printf("tavik-init: removed %s about %s told by others\n",
              Count(forgotten.facts_about, "fact").c_str(), shown.c_str());
  std::printf("tavik-init: removed %s from people.TVK\n", Count(forgotten.names, "name").c_str());
  // The three counts above are printed even at 0; this line appears just for a name that had a
  // claim.
  if (forgotten.claims > 0) std::printf("tavik-init: released the claim on %s\n", shown.c_str());
  return 0;
}

int ReportReleased(bool released, const std::string& name, const std::string& where) {
  const std::string shown = Shown(name);
  if (!released) {
    std::fprintf(stderr, "tavik-init: no visitor has claimed %s in %s; nothing changed\n",
                 shown.c_str(), where.c_str());
    return 1;
  }
  std::printf("tavik-init: released %s: the next visitor to give it claims it\n", shown.c_str());
  return 0;
}

int ForgetCommand(const std::string& dir, const std::string& name) {
  if (name.empty()) return NeedsName("--forget");
  return WhileLocked(dir, [&](const DataDir& data) {
    // Opened inside the lambda, so the memory is created after the lock is taken and destroyed
    // before WhileLocked lets go of it.
    FileMemory memory(data);
    return ReportForgotten(ForgetPerson(memory, name), name, dir);
  });
}

int ReleaseCommand(const std::string& dir, const std::string& name) {
  if (name.empty()) return NeedsName("--release");
  return WhileLocked(dir, [&](const DataDir& data) {
    FileMemory memory(data);
    return ReportReleased(ReleaseName(memory, name), name, dir);
  });
}

}  // namespace tavik
