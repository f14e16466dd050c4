#ifdef TAVIK_HAVE_LIBPQ

#include "pgstore/pg_connection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pgstore/libpq_api.h"

namespace tavik {
namespace {

std::string FirstLine(std::string_view text) {
  const size_t end = text.find('\n');
  std::string line(text.substr(0, end));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The raw text of the password a URL spells out, in its user part
// ("postgresql://user:secret@host") or as a parameter ("password=secret"),
// for redacting messages that echo parts of a URL libpq could not read.
std::vector<std::string> RawSecrets(std::string_view url) {
  std::vector<std::string> secrets;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const std::string_view rest = url.substr(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view user = authority.substr(0, at);
      if (const size_t colon = user.find(':'); colon != std::string_view::npos) {
        secrets.emplace_back(user.substr(colon + 1));
      }
    }
  }
  for (size_t at = url.find("password="); at != std::string_view::npos;
       at = url.find("password=", at + 1)) {
    const std::string_view value = url.substr(at + 9);
    secrets.emplace_back(value.substr(0, value.find_first_of("& \t")));
  }
  std::erase_if(secrets, [](const std::string& s) { return s.empty(); });
  return secrets;
}

// libpq's notices (a CREATE ... IF NOT EXISTS that skipped, say) are not
// for the user's terminal.
void IgnoreNotice(void*, const char*) {}

}  // namespace

bool PostgresSupportBuiltIn() { return true; }

PgResult::PgResult(pg_result* result, bool binary)
    : result_(result, [](pg_result* r) { LoadLibPq().clear(r); }), binary_(binary) {}

int PgResult::rows() const { return result_ ? LoadLibPq().ntuples(result_.get()) : 0; }

std::string_view PgResult::Value(int row, int column) const {
  const LibPq& pq = LoadLibPq();
  return std::string_view(pq.getvalue(result_.get(), row, column),
                          static_cast<size_t>(pq.getlength(result_.get(), row, column)));
}

bool PgResult::IsNull(int row, int column) const {
  return LoadLibPq().getisnull(result_.get(), row, column) != 0;
}

int64_t PgResult::Int(int row, int column) const {
  const std::string_view value = Value(row, column);
  if (!binary_) return std::stoll(std::string(value));
  // Network byte order, two, four or eight bytes, signed.
  uint64_t bits = 0;
  for (const char c : value) bits = (bits << 8) | static_cast<unsigned char>(c);
  if (value.size() == 2) return static_cast<int16_t>(bits);
  if (value.size() == 4) return static_cast<int32_t>(bits);
  return static_cast<int64_t>(bits);
}

int64_t PgResult::Affected() const {
  const char* tuples = result_ ? LoadLibPq().cmdTuples(result_.get()) : nullptr;
  return tuples != nullptr && *tuples != '\0' ? std::stoll(tuples) : 0;
}

PgConnection::PgConnection(std::string url) : url_(std::move(url)) {
  const LibPq& pq = LoadLibPq();
  secrets_ = RawSecrets(url_);
  char* parse_error = nullptr;
  PQconninfoOption* options = pq.conninfoParse(url_.c_str(), &parse_error);
  if (options == nullptr) {
    std::string reason = parse_error != nullptr ? FirstLine(parse_error) : "out of memory";
    if (parse_error != nullptr) pq.freemem(parse_error);
    throw StoreError(StoreError::Kind::kFailed, "bad database URL: " + Redacted(reason));
  }
  DatabaseWhere where;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    const std::string_view keyword = option->keyword;
    if (keyword == "dbname") where.dbname = option->val;
    if (keyword == "user") where.user = option->val;
    if (keyword == "host") where.host = option->val;
    if (keyword == "hostaddr" && where.host.empty()) where.host = option->val;
    if (keyword == "port") where.port = option->val;
    if (keyword == "service") where.service = option->val;
    if (keyword == "password" && *option->val != '\0') secrets_.emplace_back(option->val);
  }
  pq.conninfoFree(options);
  name_ = Redacted(DatabaseName(where));
  connection_ = pq.connectdb(url_.c_str());
  if (connection_ == nullptr || pq.status(connection_) != CONNECTION_OK) {
    const std::string reason =
        connection_ != nullptr ? FirstLine(pq.errorMessage(connection_)) : "out of memory";
    if (connection_ != nullptr) pq.finish(connection_);
    connection_ = nullptr;
    throw StoreError(StoreError::Kind::kFailed,
                     "cannot reach " + name_ + ": " + Redacted(reason));
  }
  pq.setNoticeProcessor(connection_, IgnoreNotice, nullptr);
}

PgConnection::~PgConnection() {
  if (connection_ != nullptr) LoadLibPq().finish(connection_);
}

std::string PgConnection::Redacted(std::string message) const {
  for (const std::string& secret : secrets_) {
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + 3)) {
      message.replace(at, secret.size(), "***");
    }
  }
  // A quoted piece that looks like a URL may hold what the URL's parser
  // could not split off as the password: it is not shown.
  for (size_t open = message.find('"'); open != std::string::npos;) {
    const size_t close = message.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string_view quoted = std::string_view(message).substr(open + 1, close - open - 1);
    if (quoted.find('@') != std::string_view::npos || quoted.find("://") != std::string_view::npos) {
      message.replace(open + 1, close - open - 1, "...");
      open = message.find('"', open + 5);
    } else {
      open = message.find('"', close + 1);
    }
  }
  return message;
}

void PgConnection::Fail(pg_result* result, std::string_view doing) {
  const LibPq& pq = LoadLibPq();
  const char* state = result != nullptr ? pq.resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlstate = state != nullptr ? state : "";
  const char* primary =
      result != nullptr ? pq.resultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string reason = primary != nullptr ? FirstLine(primary) : FirstLine(pq.errorMessage(connection_));
  if (reason.empty()) reason = "the statement failed";
  if (result != nullptr) pq.clear(result);
  const bool bad = pq.status(connection_) == CONNECTION_BAD;
  const StoreError::Kind kind = StoreErrorKindOf(sqlstate, bad);
  if (kind == StoreError::Kind::kLost) lost_ = true;
  std::string line = name_ + ": ";
  if (!doing.empty()) line.append(doing).append(": ");
  throw StoreError(kind, line + Redacted(reason));
}

PgResult PgConnection::Checked(pg_result* result, bool binary, std::string_view doing) {
  if (result == nullptr) Fail(nullptr, doing);
  const ExecStatusType status = LoadLibPq().resultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result, doing);
  return PgResult(result, binary);
}

PgResult PgConnection::Exec(const std::string& sql) {
  ++round_trips_;
  return Checked(LoadLibPq().exec(connection_, sql.c_str()), false, "");
}

PgResult PgConnection::Run(const std::string& sql, const std::vector<PgParam>& params) {
  ++round_trips_;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  values.reserve(params.size());
  for (const PgParam& param : params) {
    // libpq reads a text parameter up to its NUL; bytea goes by length.
    values.push_back(param.null ? nullptr : param.bytes.data());
    lengths.push_back(static_cast<int>(param.bytes.size()));
    formats.push_back(param.binary ? 1 : 0);
  }
  std::vector<std::string> texts;  // text parameters, NUL-terminated
  texts.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    if (!params[i].binary && !params[i].null) {
      texts.emplace_back(params[i].bytes);
      values[i] = texts.back().c_str();
    }
  }
  return Checked(LoadLibPq().execParams(connection_, sql.c_str(), static_cast<int>(params.size()),
                                        nullptr, values.data(), lengths.data(), formats.data(), 1),
                 true, "");
}

void PgConnection::CopyIn(
    const std::string& sql,
    const std::function<void(const std::function<void(std::string_view)>&)>& write) {
  const LibPq& pq = LoadLibPq();
  ++round_trips_;
  pg_result* started = pq.exec(connection_, sql.c_str());
  if (started == nullptr || pq.resultStatus(started) != PGRES_COPY_IN) Fail(started, "copy");
  pq.clear(started);
  std::string buffer;
  bool sent = true;
  const auto flush = [&] {
    if (sent && !buffer.empty() &&
        pq.putCopyData(connection_, buffer.data(), static_cast<int>(buffer.size())) != 1) {
      sent = false;
    }
    buffer.clear();
  };
  // The COPY's outcome, then the end of its results.
  const auto finish = [&](const char* failure) {
    pq.putCopyEnd(connection_, failure);
    pg_result* outcome = pq.getResult(connection_);
    for (pg_result* more = pq.getResult(connection_); more != nullptr;
         more = pq.getResult(connection_)) {
      pq.clear(more);
    }
    return outcome;
  };
  try {
    write([&](std::string_view piece) {
      buffer.append(piece);
      if (buffer.size() >= (size_t{1} << 16)) flush();
    });
    flush();
  } catch (...) {
    // The server ends the COPY with an error, so the connection can take
    // the ROLLBACK that follows.
    pg_result* outcome = finish("the data could not be read");
    if (outcome != nullptr) pq.clear(outcome);
    throw;
  }
  Checked(finish(sent ? nullptr : "the data could not be sent"), false, "copy");
}

void PgConnection::Reconnect() {
  const LibPq& pq = LoadLibPq();
  pq.reset(connection_);
  if (pq.status(connection_) != CONNECTION_OK) {
    lost_ = true;
    throw StoreError(StoreError::Kind::kFailed,
                     "cannot reach " + name_ + ": " + Redacted(FirstLine(pq.errorMessage(connection_))));
  }
  pq.setNoticeProcessor(connection_, IgnoreNotice, nullptr);
  lost_ = false;
}

int PgConnection::BackendPid() const { return LoadLibPq().backendPID(connection_); }

bool PgConnection::InTransaction() const {
  const PGTransactionStatusType status = LoadLibPq().transactionStatus(connection_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

}  // namespace tavik

#endif  // TAVIK_HAVE_LIBPQ
