#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/memory_store.h"

// libpq's own types, declared as libpq-fe.h declares them, so that this
// header builds without it.
struct pg_conn;
struct pg_result;

namespace tavik {

// A parameter of a statement: bytes sent as they are (binary: a bytea
// column's bytes, any byte at all), or text (numbers). A null parameter is
// SQL's NULL.
struct PgParam {
  std::string_view bytes;
  bool binary = false;
  bool null = false;
};
inline PgParam BytesParam(std::string_view bytes) { return {bytes, true, false}; }
inline PgParam TextParam(std::string_view text) { return {text, false, false}; }
inline PgParam NullParam() { return {{}, true, true}; }

// The rows a statement gave. Values of a statement with parameters come in
// binary (bytea as its bytes, integers in network order); those of a plain
// query (PgConnection::Exec) as text.
class PgResult {
 public:
  PgResult() = default;
  PgResult(pg_result* result, bool binary);
  int rows() const;
  std::string_view Value(int row, int column) const;
  bool IsNull(int row, int column) const;
  // An integer column (smallint, integer, bigint).
  int64_t Int(int row, int column) const;
  // The rows an INSERT, UPDATE or DELETE touched.
  int64_t Affected() const;

 private:
  std::shared_ptr<pg_result> result_;
  bool binary_ = false;
};

// One connection to a database, from a libpq connection URI
// ("postgresql://user@host/db?sslmode=require") or key=value string.
// libpq itself reads the password file, the service file and the TLS
// settings, so those work as for psql. Every failure is a StoreError of one
// line that names the database (`database "tavik" on /run/sock`) and never
// its password; see StoreErrorKindOf for the kinds.
class PgConnection {
 public:
  // Connects; throws StoreError(kFailed) "cannot reach ..." or "bad
  // database URL ...".
  explicit PgConnection(std::string url);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // The database as error lines name it.
  const std::string& name() const { return name_; }

  // Runs SQL without parameters, which may be several statements (one
  // round trip); returns the last statement's rows, values as text.
  PgResult Exec(const std::string& sql);
  // Runs one statement with parameters $1, $2, ...; values in binary.
  PgResult Run(const std::string& sql, const std::vector<PgParam>& params = {});
  // Runs a COPY ... FROM STDIN: `write` hands the data to the sink given
  // (COPY's text format), piece by piece.
  void CopyIn(const std::string& sql,
              const std::function<void(const std::function<void(std::string_view)>&)>& write);

  // True once a failure showed the connection lost.
  bool lost() const { return lost_; }
  // Connects again (one attempt); throws StoreError(kFailed) "cannot reach
  // ..." when that fails.
  void Reconnect();
  // The server process serving this connection.
  int BackendPid() const;
  // True inside a transaction block (BEGIN .. COMMIT).
  bool InTransaction() const;
  // The statements sent so far (Exec, Run and CopyIn each count one, a
  // multi-statement Exec too): the round trips to the server.
  uint64_t round_trips() const { return round_trips_; }

 private:
  [[noreturn]] void Fail(pg_result* result, std::string_view doing);
  PgResult Checked(pg_result* result, bool binary, std::string_view doing);
  std::string Redacted(std::string message) const;

  std::string url_;
  std::string name_;
  std::vector<std::string> secrets_;  // what error lines must never show
  pg_conn* connection_ = nullptr;
  bool lost_ = false;
  uint64_t round_trips_ = 0;
};

// False in a build without libpq's header, whose connections all fail with
// "tavik was built without PostgreSQL support".
bool PostgresSupportBuiltIn();

// The kind of a failed statement: SQLSTATE 40001 (serialization failure)
// and 40P01 (deadlock) mean run the unit again; class 08 (connection
// exceptions), 57P01-57P03 (the server shut down, crashed or is starting),
// a failure without SQLSTATE (libpq's own: the connection broke) or a
// connection found broken mean lost; anything else failed.
StoreError::Kind StoreErrorKindOf(std::string_view sqlstate, bool connection_bad);

// How errors name a database, from what the URL (or the environment, as
// libpq reads it) gives: its name and where it is, without the password.
struct DatabaseWhere {
  std::string dbname, user, host, port, service;
};
std::string DatabaseName(const DatabaseWhere& where);

}  // namespace tavik
