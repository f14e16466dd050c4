#ifndef TAVIK_HAVE_LIBPQ

// A build without libpq's header: a connection cannot be made, and saying
// so is the only thing the store does.

#include "pgstore/pg_connection.h"

namespace tavik {
namespace {

[[noreturn]] void Absent() {
  throw StoreError(StoreError::Kind::kFailed, "tavik was built without PostgreSQL support");
}

}  // namespace

bool PostgresSupportBuiltIn() { return false; }

PgResult::PgResult(pg_result*, bool) {}
int PgResult::rows() const { return 0; }
std::string_view PgResult::Value(int, int) const { return {}; }
bool PgResult::IsNull(int, int) const { return true; }
int64_t PgResult::Int(int, int) const { return 0; }
int64_t PgResult::Affected() const { return 0; }

PgConnection::PgConnection(std::string url) : url_(std::move(url)) { Absent(); }
PgConnection::~PgConnection() = default;
PgResult PgConnection::Exec(const std::string&) { Absent(); }
PgResult PgConnection::Run(const std::string&, const std::vector<PgParam>&) { Absent(); }
void PgConnection::CopyIn(const std::string&,
                          const std::function<void(const std::function<void(std::string_view)>&)>&) {
  Absent();
}
void PgConnection::Reconnect() { Absent(); }
int PgConnection::BackendPid() const { return 0; }
bool PgConnection::InTransaction() const { return false; }

}  // namespace tavik

#endif  // !TAVIK_HAVE_LIBPQ
