/*
 * Finds a PostgreSQL server for the store's tests and gives each caller a database of its own on
 * it. A server named in the environment comes first, then the cluster whose directory the
 * environment names; with neither, the URL is empty and the reason goes back through `why`, so
 * that a test can skip. OwnCluster instead runs a separate server through the cluster script, for
 * tests that stop it.
 */
#include "support/pg_test_store.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pgstore/pg_connection.h"
#include "pgstore/schema.h"

namespace tavik {
namespace {

const std::string kClusterScript = std::string(TAVIK_SOURCE_DIR) + "/tests/pg/cluster.sh";

std::string ReadUrlFile(const std::string& path) {
  // A missing file leaves the line empty, which callers take as a server that did not start.
  std::ifstream in(path);
  std::string url;
  std::getline(in, url);
  return url;
}

// The URL of the tests' server, or "" with the reason.
std::string BaseUrl(std::string& why) {
  // A variable set to nothing counts as unset.
  if (const char* url = std::getenv("TAVIK_TEST_STORE_URL"); url != nullptr && *url != '\0') {
    return url;
  }
  const char* dir = std::getenv("TAVIK_TEST_CLUSTER");
  if (dir == nullptr || *dir == '\0') {
    why = "neither TAVIK_TEST_STORE_URL nor TAVIK_TEST_CLUSTER is set (run the tests with ctest)";
    return "";
  }
  std::string url = ReadUrlFile(std::string(dir) + "/url");
  if (url.empty()) {
    why = PostgresInstalled() ? std::string("the test cluster in ") + dir + " did not start"
                              : "PostgreSQL is not installed (scripts/install-deps installs it)";
  }
  return url;
}

}  // namespace

std::map<std::string, std::string> MemoryFilesOf(const std::string& dir) {
  // Sorted by name, so two directories compare equal whatever order the disk lists them in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == ".tavik.lock" || name == ".tavik-fact-index") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[name] = bytes.str();
  }
  return files;
}

bool PostgresInstalled() {
  if (!PostgresSupportBuiltIn()) return false;
  return std::system(("bash " + kClusterScript + " available").c_str()) == 0;
}

std::string WithDatabase(const std::string& url, const std::string& name) {
  const size_t scheme = url.find("://");
  // libpq takes the last of repeated keywords, so the added dbname wins.
  if (scheme == std::string::npos) return url + " dbname=" + name;  // key=value form
  const size_t path = url.find('/', scheme + 3);
  const size_t query = url.find('?', scheme + 3);
  if (path == std::string::npos || (query != std::string::npos && query < path)) {
    return url.substr(0, query == std::string::npos ? url.size() : query) + "/" + name +
           (query == std::string::npos ? "" : url.substr(query));
  }
  return url.substr(0, path + 1) + name + (query == std::string::npos ? "" : url.substr(query));
}

std::string FreshStoreUrl(std::string& why) {
  const std::string base = BaseUrl(why);
  if (base.empty()) return "";
  static std::atomic<int> made{0};
  // The process id keeps test programs running side by side apart, the counter the calls within
  // one.
  const std::string name = "t_" + std::to_string(getpid()) + "_" + std::to_string(made++);
  try {
    PgConnection server(base);
    // Process ids come round again, so an old database may bear this name. The two statements go
    // separately because CREATE DATABASE cannot run in a transaction block, and several statements
    // sent as one string share a transaction.
    server.Exec("DROP DATABASE IF EXISTS " + name);
    server.Exec("CREATE DATABASE " + name);
  } catch (const StoreError& error) {
    why = error.what();
    return "";
  }
  return WithDatabase(base, name);
}

std::string FreshSchemaUrl(std::string& why) {
  std::string url = FreshStoreUrl(why);
  if (url.empty()) return url;
  PgConnection connection(url);
  // Outside the try of FreshStoreUrl: an error in making the schema reaches the test as an
  // exception instead of turning into a skip.
  UpgradeSchema(connection);
  return url;
}

OwnCluster::OwnCluster(std::string dir) : dir_(std::move(dir)) {
  if (!PostgresInstalled()) return;
  // If the start fails url_ stays empty and started() is false; the destructor runs stop all the
  // same.
  if (Run("start")) url_ = ReadUrlFile(dir_ + "/url");
}

OwnCluster::~OwnCluster() {
  if (!dir_.empty()) Run("stop");
}

bool OwnCluster::Run(const std::string& command) {
  // The quotes keep a directory with spaces one argument. Only standard output is dropped, so the
  // script's errors still show.
  return std::system(("bash " + kClusterScript + " " + command + " '" + dir_ + "' >/dev/null").c_str()) == 0;
}

// Neither call reads the URL file again: url() and started() keep what construction found.
bool OwnCluster::Restart() { return Run("restart"); }
bool OwnCluster::Kill() { return Run("kill"); }

std::vector<std::string> TranscriptOf(PgConnection& connection) {
  const PgResult rows = connection.Run("SELECT line FROM transcript ORDER BY id");
  std::vector<std::string> lines;
  for (int row = 0; row < rows.rows(); ++row) lines.emplace_back(rows.Value(row, 0));
  return lines;
}

StoreError::Kind KindThrownBy(const std::function<void()>& work) {
  try {
    work();
  } catch (const StoreError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no StoreError";
  // Only there to return something; the failure above already counts, even for a test that expects
  // kFailed.
  return StoreError::Kind::kFailed;
}

}  // namespace tavik
