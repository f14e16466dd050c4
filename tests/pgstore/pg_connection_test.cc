#include "pgstore/pg_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pgstore/schema.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

TEST(StoreErrorKind, SqlStatesAndBrokenConnections) {
  struct Case {
    const char* sqlstate;
    bool connection_bad;
    StoreError::Kind kind;
  };
  const Case cases[] = {
      {"40001", false, StoreError::Kind::kRunAgain},  // serialization failure
      {"40P01", false, StoreError::Kind::kRunAgain},  // deadlock
      {"08006", false, StoreError::Kind::kLost},      // connection failure
      {"08000", false, StoreError::Kind::kLost},
      {"57P01", false, StoreError::Kind::kLost},  // admin shutdown
      {"57P02", false, StoreError::Kind::kLost},  // crash shutdown
      {"57P03", false, StoreError::Kind::kLost},  // cannot connect now
      {"57014", false, StoreError::Kind::kFailed},  // query cancelled: not a lost connection
      {"23505", false, StoreError::Kind::kFailed},
      {"40002", false, StoreError::Kind::kFailed},  // integrity constraint at commit
      {"", false, StoreError::Kind::kLost},  // libpq's own: the server closed the connection
      {"", true, StoreError::Kind::kLost},
      {"40001", true, StoreError::Kind::kLost},  // a broken connection wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoreErrorKindOf(c.sqlstate, c.connection_bad), c.kind)
        << c.sqlstate << " bad=" << c.connection_bad;
  }
}

TEST(DatabaseName, NamesTheDatabaseAndWhereItIs) {
  struct Case {
    DatabaseWhere where;
    const char* name;
  };
  const Case cases[] = {
      {{"tavik", "", "/run/pg", "", ""}, "database \"tavik\" on /run/pg"},
      {{"tavik", "ann", "db.example.org", "6432", ""}, "database \"tavik\" on db.example.org:6432"},
      {{"tavik", "", "db.example.org", "", ""}, "database \"tavik\" on db.example.org:5432"},
      {{"", "ann", "/s", "", ""}, "database \"ann\" on /s"},  // libpq's default: the user's name
      {{"", "", "/s", "", "memory"}, "the database of service \"memory\" on /s"},
      {{"m", "", "@abstract", "", ""}, "database \"m\" on @abstract"},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseName(c.where), c.name);
}

// Every connection error is one line naming the database, never its
// password.
void ExpectConnectError(const std::string& url, const std::string& wanted_start) {
  try {
    PgConnection connection(url);
    ADD_FAILURE() << "connected to " << url;
  } catch (const StoreError& error) {
    const std::string what = error.what();
    EXPECT_EQ(error.kind(), StoreError::Kind::kFailed) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
    EXPECT_EQ(what.find("zzcret"), std::string::npos) << what;
    EXPECT_EQ(what.rfind(wanted_start, 0), 0u) << what;
  }
}

TEST(PgConnection, WithoutPostgresSupportEveryConnectionSaysSo) {
  if (PostgresSupportBuiltIn()) GTEST_SKIP() << "built with PostgreSQL support";
  ExpectConnectError("postgresql:///tavik", "tavik was built without PostgreSQL support");
}

TEST(PgConnection, BadUrlsAreOneLineWithoutThePassword) {
  if (!PostgresInstalled()) GTEST_SKIP() << "PostgreSQL not available: it is not installed";
  ExpectConnectError("postgresql://ann:s3cret@/tavik?bogus=1", "bad database URL: ");
  ExpectConnectError("postgresql://ann:%zzcret@localhost/tavik", "bad database URL: ");
  ExpectConnectError("postgresql://ann:s3cret@[::1/tavik", "bad database URL: ");
  ExpectConnectError("host=/x password='s3cret", "bad database URL: ");
}

TEST(PgConnection, AnUnreachableServerIsOneLineNamingIt) {
  if (!PostgresInstalled()) GTEST_SKIP() << "PostgreSQL not available: it is not installed";
  ExpectConnectError("postgresql://ann:s3cret@/tavik?host=/nonexistent/sock/dir",
                     "cannot reach database \"tavik\" on /nonexistent/sock/dir: ");
  ExpectConnectError("postgresql:///tavik?host=/nonexistent/dir&password=s3cret",
                     "cannot reach database \"tavik\" on /nonexistent/dir: ");
}

TEST(PgConnection, AMissingDatabaseIsOneLineNamingIt) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  const std::string wrong = WithDatabase(url, "no_such_database");
  ExpectConnectError(wrong + "&password=s3cret", "cannot reach database \"no_such_database\" on /");
}

TEST(PgConnection, BytesRoundTripAndErrorsAreClassified) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  PgConnection connection(url);
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const PgResult echoed = connection.Run("SELECT $1::bytea, length($1::bytea)", {BytesParam(every_byte)});
  EXPECT_EQ(echoed.Value(0, 0), every_byte);
  EXPECT_EQ(echoed.Int(0, 1), 256);
  try {
    connection.Exec("SELECT 1/0");
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.kind(), StoreError::Kind::kFailed);
    EXPECT_NE(std::string(error.what()).find("division by zero"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(connection.lost());
  EXPECT_EQ(connection.Run("SELECT 7::bigint").Int(0, 0), 7);
}

TEST(PgConnection, ATerminatedBackendIsLostAndReconnects) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  PgConnection connection(url);
  PgConnection other(url);
  other.Run("SELECT pg_terminate_backend($1::integer)", {TextParam(std::to_string(connection.BackendPid()))});
  try {
    connection.Exec("SELECT 1");
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.kind(), StoreError::Kind::kLost) << error.what();
  }
  EXPECT_TRUE(connection.lost());
  connection.Reconnect();
  EXPECT_FALSE(connection.lost());
  EXPECT_EQ(connection.Run("SELECT 1::integer").Int(0, 0), 1);
}

TEST(Schema, CreatedThenCurrent) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  PgConnection connection(url);
  EXPECT_EQ(SchemaVersion(connection), 0);
  EXPECT_THROW(RequireCurrentSchema(connection), StoreError);
  UpgradeSchema(connection);
  EXPECT_EQ(SchemaVersion(connection), KnownSchemaVersion());
  RequireCurrentSchema(connection);
  connection.Run("INSERT INTO transcript (line) VALUES ($1)", {BytesParam("kept")});
  UpgradeSchema(connection);  // nothing to do: the rows stay
  EXPECT_EQ(connection.Run("SELECT count(*) FROM transcript").Int(0, 0), 1);
  EXPECT_EQ(connection.Run("SELECT count(*) FROM tavik_schema").Int(0, 0), 1);
  EXPECT_FALSE(connection.InTransaction());
}

TEST(Schema, ANewerSchemaIsRefused) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgConnection connection(url);
  connection.Run("UPDATE tavik_schema SET version = version + 1");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) UpgradeSchema(connection);
      if (attempt == 1) RequireCurrentSchema(connection);
      ADD_FAILURE() << "a newer schema was taken";
    } catch (const StoreError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("newer than this tavik knows"), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(SchemaVersion(connection), KnownSchemaVersion() + 1);
}

TEST(Schema, TwoUpgradesAtOnceBothSucceed) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  std::vector<std::string> errors(4);
  std::vector<std::thread> upgrades;
  for (size_t i = 0; i < errors.size(); ++i) {
    upgrades.emplace_back([&, i] {
      try {
        PgConnection connection(url);
        UpgradeSchema(connection);
      } catch (const StoreError& error) {
        errors[i] = error.what();
      }
    });
  }
  for (std::thread& upgrade : upgrades) upgrade.join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  PgConnection connection(url);
  EXPECT_EQ(SchemaVersion(connection), KnownSchemaVersion());
  EXPECT_EQ(connection.Run("SELECT count(*) FROM tavik_schema").Int(0, 0), 1);
}

}  // namespace
}  // namespace tavik
