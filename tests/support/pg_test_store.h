#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pgstore/pg_connection.h"
#include "store/memory_store.h"

namespace tavik {

// The tests' PostgreSQL: one throwaway cluster per build tree, started by
// ctest's fixture (tests/pg/cluster.sh) before the store's tests and
// stopped after them. A developer may point the tests at a server of their
// own with TAVIK_TEST_STORE_URL.

// The URL of a new, empty database on the tests' cluster (one per call, so
// that tests do not see each other's rows), or "" when there is no
// PostgreSQL to test against; `why` then says why.
std::string FreshStoreUrl(std::string& why);

// The same with the store's schema made in it.
std::string FreshSchemaUrl(std::string& why);

// `url` naming database `name` instead of the one it names.
std::string WithDatabase(const std::string& url, const std::string& name);

// A cluster of a test's own, for tests that restart or kill the
// server: made in `dir` on construction, removed with it.
class OwnCluster {
 public:
  explicit OwnCluster(std::string dir);
  ~OwnCluster();
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  bool started() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  // cluster.sh restart (a fast stop, which cuts every connection, and a
  // start) and kill (an immediate stop, as a crash): true when it worked.
  bool Restart();
  bool Kill();

 private:
  bool Run(const std::string& command);
  std::string dir_;
  std::string url_;
};

// Every file of a data directory with its bytes, but the file store's own
// lock and fact index, which are not memory: what an export must match.
std::map<std::string, std::string> MemoryFilesOf(const std::string& dir);

// The transcript's lines as the database holds them, in order.
std::vector<std::string> TranscriptOf(PgConnection& connection);

// The kind of the StoreError that `work` throws (a test failure when it
// throws none).
StoreError::Kind KindThrownBy(const std::function<void()>& work);

// True when the store was built with PostgreSQL support and PostgreSQL's
// programs are installed (cluster.sh available).
bool PostgresInstalled();

}  // namespace tavik

// Skips the test, visibly, without a database to test against; else sets
// `url` to a fresh database's (with the schema when `schema` is true).
#define TAVIK_PG_DATABASE_OR_SKIP(url, schema)                                 \
  std::string url;                                                             \
  {                                                                            \
    std::string tavik_pg_why;                                                  \
    url = (schema) ? ::tavik::FreshSchemaUrl(tavik_pg_why)                     \
                   : ::tavik::FreshStoreUrl(tavik_pg_why);                     \
    if (url.empty()) GTEST_SKIP() << "PostgreSQL not available: " << tavik_pg_why; \
  }
