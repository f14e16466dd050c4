#include "store_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "data_check.h"
#include "forget_command.h"
#include "home/data_set.h"
#include "home/scratch_dir.h"
#include "memory/forget_person.h"
#include "memory/name_claims.h"
#include "pgstore/pg_memory.h"
#include "pgstore/schema.h"
#include "pgstore/store_transfer.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "storage/file_error.h"
#include "store/file_memory.h"
#include "store/unit_retries.h"

namespace tavik {
namespace {

// Runs `command`, turning a store's or a file's error into one line on
// stderr and status 1.
template <typename Command>
int Reporting(Command command) {
  try {
    return command();
  } catch (const StoreError& error) {
    std::fprintf(stderr, "tavik-init: %s\n", error.what());
  } catch (const FileError& error) {
    std::fprintf(
        stderr, "tavik-init: cannot %s %s: %s\n", error.operation().c_str(), error.file().c_str(),
        error.reason().empty() ? std::strerror(error.error_number()) : error.reason().c_str());
  }
  return 1;
}

// Runs `work` as one unit of work of `store` and returns what it returns;
// again from its start as UnitRetries says.
template <typename Work>
auto InOneUnit(MemoryStore& store, Work work) {
  UnitRetries retries;
  for (;;) {
    try {
      store.BeginWork();
      auto result = work();
      store.EndWork();
      return result;
    } catch (const StoreError& error) {
      store.AbandonWork();
      if (!retries.RunAgain(error)) throw;
    } catch (...) {
      store.AbandonWork();
      throw;
    }
  }
}

// The data files (and the name claims) that are in `dir`.
std::vector<std::string> DataFilesIn(const std::string& dir) {
  const DataDir data(dir);
  std::vector<std::string> names = DataSetFileNames();
  names.emplace_back(kNameClaimsName);
  std::vector<std::string> present;
  for (const std::string& name : names) {
    if (FileExists(data, name)) present.push_back(name);
  }
  return present;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A scratch directory, or a FileError saying where it could not be made.
void MakeScratch(ScratchDir& scratch) {
  std::string failed_at;
  if (!scratch.Make(failed_at)) throw FileError("make the scratch directory", failed_at, errno);
}

// The advisory lock (one of its own: the schema's is the number before)
// held while the initial data set is loaded.
constexpr std::string_view kLoadLock = "1952544364";

}  // namespace

int PrepareStore(const std::string& url) {
  return Reporting([&] {
    PgConnection connection(url);
    const int before = SchemaVersion(connection);
    UpgradeSchema(connection);
    const int now = KnownSchemaVersion();
    const char* db = connection.name().c_str();
    if (before == 0) {
      std::printf("tavik-init: created the schema (version %d) in %s\n", now, db);
    } else if (before < now) {
      std::printf("tavik-init: upgraded the schema of %s from version %d to %d\n", db, before, now);
    } else {
      std::printf("tavik-init: the schema of %s is current (version %d)\n", db, now);
    }
    // Two tavik-inits at once: the second finds the data set loaded.
    connection.Exec("SELECT pg_advisory_lock(" + std::string(kLoadLock) + ")");
    // The initial data set goes in as tavik-init DIR writes it, through the
    // import, in one transaction with the test that the store is empty.
    ScratchDir scratch;
    MakeScratch(scratch);
    CreateDataSet(scratch.path());
    if (!ImportStore(DataDir(scratch.path()), connection, /*only_into_empty=*/true)) {
      std::printf("tavik-init: %s holds a memory already; it is left as it is\n", db);
      return 0;
    }
    std::printf("tavik-init: loaded the initial data set into %s\n", db);
    return 0;
  });
}

int ExportStoreCommand(const std::string& url, const std::string& dir) {
  return Reporting([&] {
    if (const std::vector<std::string> present = DataFilesIn(dir); !present.empty()) {
      std::fprintf(stderr,
                   "tavik-init: %s already holds data files (%s); an export writes only into a "
                   "directory without any; nothing written\n",
                   dir.c_str(), Joined(present).c_str());
      return 1;
    }
    PgConnection connection(url);
    RequireCurrentSchema(connection);
    try {
      CreateDirectories(dir);
    } catch (const FileError& error) {
      std::fprintf(stderr, "tavik-init: %s\n", DescribeDataSetError(error, dir).c_str());
      return 1;
    }
    ExportStore(connection, DataDir(dir));
    std::printf("tavik-init: wrote the memory of %s to %s\n", connection.name().c_str(),
                dir.c_str());
    return 0;
  });
}

int ImportStoreCommand(const std::string& dir, const std::string& url) {
  return Reporting([&] {
    if (DataFilesIn(dir).empty()) {
      std::fprintf(stderr, "tavik-init: no data file in %s; nothing imported\n", dir.c_str());
      return 1;
    }
    const DataDir data(dir);
    std::optional<DataDirLock> lock = LockDataDir(data);
    if (!lock) {
      std::fprintf(stderr, "tavik-init: a tavik is using %s; nothing imported (stop it first)\n",
                   dir.c_str());
      return 1;
    }
    // The import never changes DIR: a lock file made for it goes again.
    struct Unlock {
      DataDirLock& lock;
      ~Unlock() { lock.ReleaseAndRemoveIfCreated(); }
    } unlock{*lock};
    // What an interrupted run left (a joint update cut short, a fact half
    // told) is repaired first, as the directory's next tavik would.
    FileMemory(data).StartFacts();
    PgConnection connection(url);
    UpgradeSchema(connection);
    ImportStore(data, connection);
    std::printf("tavik-init: replaced the memory of %s with the data files of %s\n",
                connection.name().c_str(), dir.c_str());
    return 0;
  });
}

int CheckStoreCommand(const std::string& url) {
  return Reporting([&] {
    PgConnection connection(url);
    const int version = SchemaVersion(connection);
    const int known = KnownSchemaVersion();
    const std::string& db = connection.name();
    std::printf("tavik-init: the schema of %s is version %d%s\n", db.c_str(), version,
                version == known ? " (current)" : "");
    if (version != known) {
      std::vector<Finding> findings = {
          {Finding::Kind::kFault, "schema",
           version == 0 ? "missing: tavik-init --store URL creates it"
           : version < known
               ? "older than version " + std::to_string(known) +
                     " that tavik runs on: tavik-init --store URL upgrades it"
               : "newer than version " + std::to_string(known) + " that this tavik knows"}};
      return PrintCheckReport(findings, db);
    }
    ScratchDir scratch;
    MakeScratch(scratch);
    ExportStore(connection, DataDir(scratch.path()));
    return PrintCheckReport(CheckDataSet(scratch.path()), db);
  });
}

int ForgetOnStore(const std::string& url, const std::string& name) {
  if (name.empty()) return NeedsName("--forget");
  return Reporting([&] {
    PgMemory memory(url);
    const ForgottenPerson forgotten = InOneUnit(memory, [&] { return ForgetPerson(memory, name); });
    return ReportForgotten(forgotten, name, memory.connection().name());
  });
}

int ReleaseOnStore(const std::string& url, const std::string& name) {
  if (name.empty()) return NeedsName("--release");
  return Reporting([&] {
    PgMemory memory(url);
    const bool released = InOneUnit(memory, [&] { return ReleaseName(memory, name); });
    return ReportReleased(released, name, memory.connection().name());
  });
}

}  // namespace tavik
