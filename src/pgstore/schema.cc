/*
 * Reads the schema version stored in the database, compares it with the last compiled-in step, and
 * either upgrades or refuses. UpgradeSchema does its reading, steps and version change in one
 * transaction, so a failure leaves the old schema and version together; RequireCurrentSchema only
 * checks.
 */
#include "pgstore/schema.h"

#include <string>

#include "pgstore/schema_migrations.h"

namespace tavik {
namespace {

// The advisory lock that puts schema changes in one order ("tavk").
constexpr const char* kTakeSchemaLock = "SELECT pg_advisory_xact_lock(1952544363)";

// Looks for the table first, because selecting from a missing one is an error, and inside
// UpgradeSchema that error would abort the transaction.
int VersionIn(PgConnection& connection) {
  if (connection.Run("SELECT (to_regclass('tavik_schema') IS NOT NULL)::integer").Int(0, 0) == 0) {
    return 0;
  }
  const PgResult rows = connection.Run("SELECT version FROM tavik_schema");
  if (rows.rows() != 1) {
    throw StoreError(StoreError::Kind::kFailed,
                     connection.name() + ": tavik_schema holds " + std::to_string(rows.rows()) +
                         " rows, not one version");
  }
  return static_cast<int>(rows.Int(0, 0));
}

[[noreturn]] void TooNew(PgConnection& connection, int version) {
  throw StoreError(StoreError::Kind::kFailed,
                   connection.name() + ": its schema is version " + std::to_string(version) +
                       ", newer than this tavik knows (" + std::to_string(KnownSchemaVersion()) +
                       ")");
}

}  // namespace

std::span<const SchemaStep> SchemaSteps() { return kSchemaSteps; }

// Relies on the step list being non-empty with its highest version last.
int KnownSchemaVersion() { return SchemaSteps().back().version; }

int SchemaVersion(PgConnection& connection) { return VersionIn(connection); }

void UpgradeSchema(PgConnection& connection) {
  // The lock belongs to the transaction, so COMMIT or ROLLBACK releases it without an unlock call.
  connection.Exec(std::string("BEGIN; ") + kTakeSchemaLock);
  try {
    // Read only after the lock is held, so a second upgrader sees what the first committed.
    const int version = VersionIn(connection);
    if (version > KnownSchemaVersion()) TooNew(connection, version);
    for (const SchemaStep& step : SchemaSteps()) {
      // From version 1 with 3 known, steps 2 and 3 run, in list order.
      if (step.version > version) connection.Exec(step.sql);
    }
    if (version < KnownSchemaVersion()) {
      // Delete and insert, not an update, so that a table still without a row also ends with the
      // single row VersionIn demands.
      connection.Run("DELETE FROM tavik_schema");
      connection.Run("INSERT INTO tavik_schema (version) VALUES ($1)",
                     {TextParam(std::to_string(KnownSchemaVersion()))});
    }
    connection.Exec("COMMIT");
  } catch (...) {
    if (!connection.lost()) {
      try {
        connection.Exec("ROLLBACK");
      } catch (const StoreError&) {
      }
    }
    throw;
  }
}

void RequireCurrentSchema(PgConnection& connection) {
  const int version = VersionIn(connection);
  if (version == KnownSchemaVersion()) return;
  if (version > KnownSchemaVersion()) TooNew(connection, version);
  throw StoreError(StoreError::Kind::kFailed,
                   connection.name() + ": its schema is " +
                       (version == 0 ? std::string("missing") : "version " + std::to_string(version)) +
                       ": run tavik-init --store with its URL to create or upgrade it");
}

}  // namespace tavik
