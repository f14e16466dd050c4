#pragma once

#include <string>

namespace tavik {

// tavik-init's commands on a memory store, a PostgreSQL database named by
// a libpq connection URL. Each prints what it did as the directory forms
// do, naming the database (never its password) where those name the
// directory, and returns the exit status: 0 done, 1 refused or failed (one
// line on stderr; a store that cannot be reached is one of them).

// tavik-init --store URL: creates or upgrades the schema, and loads the
// initial data set when the store holds no memory at all (no line of a
// small memory, no fact, no transcript line). A store that holds a memory
// keeps it.
int PrepareStore(const std::string& url);

// tavik-init --export URL DIR: writes the store's memory as the data files
// of DIR, made with its parents when missing. Refused, nothing written, when
// DIR already holds a data file.
int ExportStoreCommand(const std::string& url, const std::string& dir);

// tavik-init --import DIR URL: brings the schema up to date and replaces the
// store's memory with the data files of DIR, in one transaction, while no
// tavik uses DIR, after repairing what an interrupted run left there, as
// the next run would. Refused when DIR holds no data file.
int ImportStoreCommand(const std::string& dir, const std::string& url);

// tavik-init --check --store URL: the schema's version, then the findings
// of --check on an export of one snapshot of the store (into a scratch
// directory, removed afterwards). Status 1 with a fault.
int CheckStoreCommand(const std::string& url);

// tavik-init --forget NAME --store URL and --release NAME --store URL: as
// on a directory, each as one unit of work of the store, so that a tavik
// on the same store may go on talking meanwhile.
int ForgetOnStore(const std::string& url, const std::string& name);
int ReleaseOnStore(const std::string& url, const std::string& name);

}  // namespace tavik
