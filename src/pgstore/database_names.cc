// What a connection's errors say, independent of libpq: how a failure is
// classified, and how the database is named.

#include <cstdlib>
#include <string>

#include "pgstore/pg_connection.h"

namespace tavik {

StoreError::Kind StoreErrorKindOf(std::string_view sqlstate, bool connection_bad) {
  // A failure the server did not report (no SQLSTATE) is libpq's own: the
  // connection broke ("server closed the connection unexpectedly"), which
  // libpq does not always show in the connection's status at once.
  if (connection_bad || sqlstate.empty()) return StoreError::Kind::kLost;
  if (sqlstate == "40001" || sqlstate == "40P01") return StoreError::Kind::kRunAgain;
  if (sqlstate.starts_with("08") || sqlstate == "57P01" || sqlstate == "57P02" ||
      sqlstate == "57P03") {
    return StoreError::Kind::kLost;
  }
  return StoreError::Kind::kFailed;
}

namespace {

// `given`, or else the environment variable libpq would take it from.
std::string OrEnvironment(const std::string& given, const char* variable) {
  if (!given.empty()) return given;
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

}  // namespace

std::string DatabaseName(const DatabaseWhere& where) {
  const std::string service = OrEnvironment(where.service, "PGSERVICE");
  std::string dbname = OrEnvironment(where.dbname, "PGDATABASE");
  if (dbname.empty()) dbname = OrEnvironment(where.user, "PGUSER");
  const std::string host = OrEnvironment(where.host, "PGHOST");
  std::string name;
  if (!dbname.empty()) {
    name = "database \"" + dbname + "\"";
  } else if (!service.empty()) {
    name = "the database of service \"" + service + "\"";
  } else {
    name = "the default database";
  }
  if (host.empty()) {
    if (service.empty()) name += " on the local socket";
  } else if (host.starts_with('/') || host.starts_with('@')) {
    name += " on " + host;
  } else {
    const std::string port = OrEnvironment(where.port, "PGPORT");
    name += " on " + host + ":" + (port.empty() ? "5432" : port);
  }
  return name;
}

}  // namespace tavik
