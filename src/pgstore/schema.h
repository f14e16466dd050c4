#pragma once

#include <span>

#include "pgstore/pg_connection.h"

namespace tavik {

// One step of the database's schema: the SQL that takes it from version
// `version` - 1 to `version`. The steps are the files of
// src/pgstore/migrations, compiled in.
struct SchemaStep {
  int version;
  const char* file;
  const char* sql;
};
std::span<const SchemaStep> SchemaSteps();
// The version this program's tables are: the last step's.
int KnownSchemaVersion();

// The database's schema version: 0 when it has none of Tavik's tables.
int SchemaVersion(PgConnection& connection);

// Brings the schema to KnownSchemaVersion(): applies the missing steps in
// one transaction under an advisory lock, so that two at once are safe (the
// second finds the work done). Does nothing when the schema is current.
// Refuses, with StoreError(kFailed) and nothing changed, a schema newer
// than this program knows.
void UpgradeSchema(PgConnection& connection);

// Throws StoreError(kFailed) unless the schema is exactly the one this
// program knows; the line says what to run.
void RequireCurrentSchema(PgConnection& connection);

}  // namespace tavik
