// How a store is reached is libpq's business: the password taken from
// PGPASSFILE (or ~/.pgpass) when the URL has none, and never shown in an
// error; a service of PGSERVICEFILE. (sslmode too, which the tests'
// cluster cannot show: it listens on a Unix socket, where libpq uses no TLS.)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pgstore/pg_connection.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

constexpr const char* kPassword = "p4ss-w0rd-7c1e";

// Sets an environment variable for the test's life, and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The one line of the StoreError that connecting to `url` throws; "" when
// it connects.
std::string ConnectError(const std::string& url) {
  try {
    PgConnection connection(url);
    return "";
  } catch (const StoreError& error) {
    return error.what();
  }
}

TEST(PgPassword, ComesFromThePasswordFileAndNeverShows) {
  if (!PostgresInstalled()) GTEST_SKIP() << "PostgreSQL not available: it is not installed";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tavik-pg-password-" + std::to_string(getpid()));
  OwnCluster cluster(dir.string());
  ASSERT_TRUE(cluster.started());
  {
    PgConnection connection(cluster.url());
    connection.Run(std::string("ALTER ROLE tavik PASSWORD '") + kPassword + "'");
  }
  // Where the cluster lives: the directory, or the one its location file
  // names (a cluster run for root by an unprivileged user).
  std::filesystem::path home = dir;
  if (std::ifstream location(dir / "location"); location) {
    std::string line;
    std::getline(location, line);
    home = line;
  }
  std::ofstream(home / "data" / "pg_hba.conf", std::ios::trunc) << "local all all scram-sha-256\n";
  ASSERT_TRUE(cluster.Restart());

  const std::filesystem::path scratch = dir / "client";
  std::filesystem::create_directories(scratch);
  // No ~/.pgpass of the machine's user may answer for the test.
  const ScopedEnv no_home("HOME", scratch.string());
  const std::filesystem::path passfile = scratch / "pgpass";
  {
    const ScopedEnv nowhere("PGPASSFILE", (scratch / "missing").string());
    const std::string refused = ConnectError(cluster.url());
    EXPECT_NE(refused, "") << "connected without a password";
    EXPECT_NE(refused.find("database \"tavik\""), std::string::npos) << refused;
    EXPECT_EQ(refused.find('\n'), std::string::npos) << refused;
  }
  {
    const std::string wrong_password = "wr0ng-s3cret-91";
    std::string url = cluster.url();
    url.insert(url.find("://") + 3, "tavik:" + wrong_password + "@");
    const ScopedEnv nowhere("PGPASSFILE", (scratch / "missing").string());
    const std::string refused = ConnectError(url);
    EXPECT_NE(refused, "") << "connected with a wrong password";
    EXPECT_EQ(refused.find(wrong_password), std::string::npos) << refused;
  }
  {
    std::ofstream(passfile) << "*:*:*:tavik:" << kPassword << "\n";
    ::chmod(passfile.c_str(), 0600);  // libpq ignores a file others may read
    const ScopedEnv from_file("PGPASSFILE", passfile.string());
    EXPECT_EQ(ConnectError(cluster.url()), "");
  }
}

TEST(PgSettings, AServiceFileNamesTheDatabase) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  // The same database named by a service: host and database from the
  // service file, nothing but the service in the URL.
  const std::string host = url.substr(url.find("host=") + 5, url.find('&') - url.find("host=") - 5);
  const std::string path = url.substr(std::string("postgresql:///").size());
  const std::string database = path.substr(0, path.find('?'));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tavik-pg-service-" + std::to_string(getpid()));
  std::ofstream(file) << "[memory]\nhost=" << host << "\ndbname=" << database << "\nuser=tavik\n";
  const ScopedEnv services("PGSERVICEFILE", file.string());
  EXPECT_EQ(ConnectError("postgresql:///?service=memory"), "");
  const std::string unknown = ConnectError("postgresql:///?service=nosuch");
  EXPECT_NE(unknown, "");
  EXPECT_EQ(unknown.find('\n'), std::string::npos) << unknown;
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tavik
