// The memory in PostgreSQL, measured: a turn in process on a store against
// the same turn on the data files, at 10 000 and 1 000 000 facts, and the
// throughput of 1, 2 and 4 tavik-serve processes sharing one database at 100
// conversations each, with what the time went to (units run again, the
// database's CPU and WAL, the servers' and the clients' CPU).
//
// It starts a PostgreSQL cluster of its own (tests/pg/cluster.sh, a Unix
// socket only) in --work, and stops it at the end. Every server listens on
// 127.0.0.1; every run is bounded in conversations and seconds.
//
// Usage: bench_store --serve PATH [--work DIR] [--facts N] [--big-facts N]
//                    [--servers 1,2,4] [--connections 100] [--seconds S]
//                    [--turns N] [turn] [servers]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "load_client.h"
#include "pgstore/pg_connection.h"
#include "pgstore/pg_memory.h"
#include "pgstore/schema.h"
#include "pgstore/store_transfer.h"
#include "reference_data.h"
#include "turn_world.h"

namespace tavik::bench {
namespace {

using load::Clock;
using load::LoadOptions;
using load::LoadRun;

struct Args {
  std::string serve;
  std::string work = "/tmp/tavik-store-bench";
  std::string cluster_script = TAVIK_CLUSTER_SCRIPT;
  int facts = 10000;
  int big_facts = 1000000;
  std::vector<int> servers = {1, 2, 4};
  int connections = 100;
  int seconds = 10;
  int turns = 200;  // measured turns per world (after as many to warm up)
  bool turn = false;
  bool many = false;
};

int Run(const std::string& command) { return std::system(command.c_str()); }

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The benchmark's own PostgreSQL, with a shared buffer pool that holds a
// million facts; stopped and removed at the end.
class Cluster {
 public:
  explicit Cluster(const Args& args) : script_(args.cluster_script), dir_(args.work + "/cluster") {
    if (Run("bash " + script_ + " start " + dir_ + " >/dev/null") != 0) {
      throw std::runtime_error("the cluster did not start (cluster.sh start " + dir_ + ")");
    }
    url_ = ReadLine(dir_ + "/url");
    const std::string location = ReadLine(dir_ + "/location");
    home_ = location.empty() ? dir_ : location;
    std::ofstream(home_ + "/data/postgresql.conf", std::ios::app) << "shared_buffers = 512MB\n";
    if (Run("bash " + script_ + " restart " + dir_ + " >/dev/null") != 0) {
      throw std::runtime_error("the cluster did not restart");
    }
  }
  ~Cluster() { Run("bash " + script_ + " stop " + dir_ + " >/dev/null 2>&1"); }

  const std::string& url() const { return url_; }
  // The URL of database `name` on the cluster.
  std::string UrlOf(const std::string& name) const {
    std::string url = url_;
    const size_t at = url.find("///tavik?");
    return url.replace(at, 9, "///" + name + "?");
  }
  // The postmaster's process id (the first line of postmaster.pid).
  pid_t Postmaster() const { return std::atoi(ReadLine(home_ + "/data/postmaster.pid").c_str()); }

  // A new database `name` with the schema and the memory of the reference
  // data set of `facts` facts; its URL.
  std::string FreshStore(const std::string& name, int facts, const std::string& scratch) const {
    {
      PgConnection admin(url_);
      admin.Exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
      admin.Exec("CREATE DATABASE " + name);
    }
    const std::string url = UrlOf(name);
    std::filesystem::remove_all(scratch);
    WriteReferenceDataSet(scratch, facts);
    PgConnection connection(url);
    UpgradeSchema(connection);
    ImportStore(DataDir(scratch), connection);
    connection.Exec("VACUUM ANALYZE");
    std::filesystem::remove_all(scratch);
    return url;
  }

 private:
  std::string script_;
  std::string dir_;
  std::string home_;
  std::string url_;
};

// ---- A turn in process: the data files against a store ----

struct TurnTimes {
  std::vector<double> ms;
};

// Runs `turns` turns in each world, one in each by turns, after as many to
// warm them up; the times of the measured ones.
void TakeTurns(std::vector<TurnWorld*> worlds, int turns, std::vector<TurnTimes>& times) {
  for (int k = 0; k < turns; ++k) {
    for (TurnWorld* world : worlds) world->Turn();
  }
  times.assign(worlds.size(), {});
  for (int k = 0; k < turns; ++k) {
    for (size_t w = 0; w < worlds.size(); ++w) {
      const auto start = Clock::now();
      worlds[w]->Turn();
      times[w].ms.push_back(MsSince(start, Clock::now()));
    }
  }
}

void TurnFigures(const Args& args, const Cluster& cluster) {
  const std::vector<std::string> lines = ReferenceLines();
  std::printf("### One turn in process: the data files against a store on this machine\n\n");
  std::printf(
      "The 200 reference lines, %d measured turns a world after as many to warm up, the file "
      "world's turn and the store's taking turns. On the files every rewrite is synced; on the "
      "store every unit is one transaction whose COMMIT waits for its WAL flush.\n\n",
      args.turns);
  std::printf("| facts | memory | median (ms) | p99 (ms) | mean (ms) | store / files (median) |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const int facts : {args.facts, args.big_facts}) {
    const auto loaded = Clock::now();
    const std::string url =
        cluster.FreshStore("turns", facts, args.work + "/turn-data");
    const double load_s = MsSince(loaded, Clock::now()) / 1000;
    PgMemory store(url);
    TurnWorld on_files(facts, lines);
    TurnWorld on_store(facts, lines, &store);
    std::vector<TurnTimes> times;
    TakeTurns({&on_files, &on_store}, args.turns, times);
    const char* names[] = {"files", "store"};
    const double files_median = Median(times[0].ms);
    for (size_t w = 0; w < 2; ++w) {
      const std::vector<double>& ms = times[w].ms;
      double sum = 0;
      for (const double m : ms) sum += m;
      std::printf("| %d | %s | %s | %s | %s | %s |\n", facts, names[w], Fixed(Median(ms), 3).c_str(),
                  Fixed(Percentile(ms, 99), 3).c_str(), Fixed(sum / ms.size(), 3).c_str(),
                  w == 1 ? Fixed(Median(ms) / files_median, 2).c_str() : "");
    }
    std::printf("| %d | (import of the store: %.1f s) | | | | |\n", facts, load_s);
    std::fflush(stdout);
  }
  std::printf("\n");
}

// ---- Several servers on one database ----

// A free loopback port (bound and let go; the server takes it right after).
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The body of GET `path` from 127.0.0.1:`port`; empty when it fails.
std::string Get(uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char chunk[8192];
      ssize_t n;
      while ((n = ::read(fd, chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  const size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

// The value of sample `name` (with its labels) on a metrics page; 0 if none.
double SampleOf(const std::string& page, const std::string& name) {
  const size_t at = page.find("\n" + name + " ");
  return at == std::string::npos ? 0 : std::atof(page.c_str() + at + name.size() + 2);
}

// CPU seconds (user and system) of process `pid`; 0 when it is gone.
double CpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The parent of process `pid`; -1 when unknown.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

// CPU seconds of the postmaster and every process it started.
double ClusterCpuSeconds(pid_t postmaster) {
  double seconds = CpuSecondsOf(postmaster);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const pid_t pid = std::atoi(name.c_str());
    if (ParentOf(pid) == postmaster) seconds += CpuSecondsOf(pid);
  }
  return seconds;
}

double OwnCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The machine's busy and total CPU ticks (/proc/stat's first line).
std::pair<double, double> MachineTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  double total = 0, idle = 0, value;
  for (int i = 0; i < 10 && in >> value; ++i) {
    total += value;
    if (i == 3 || i == 4) idle += value;  // idle and iowait
  }
  return {total - idle, total};
}

// What the database counts for one database, and its WAL.
struct DatabaseCounts {
  double commits = 0, rollbacks = 0, wal_records = 0, wal_bytes = 0, wal_syncs = 0;
};

DatabaseCounts CountsOf(const std::string& admin_url, const std::string& database) {
  PgConnection admin(admin_url);
  DatabaseCounts c;
  const PgResult db = admin.Exec(
      "SELECT xact_commit, xact_rollback FROM pg_stat_database WHERE datname = '" + database + "'");
  if (db.rows() == 1) {
    c.commits = static_cast<double>(db.Int(0, 0));
    c.rollbacks = static_cast<double>(db.Int(0, 1));
  }
  const PgResult wal = admin.Exec("SELECT wal_records, wal_bytes::bigint, wal_sync FROM pg_stat_wal");
  if (wal.rows() == 1) {
    c.wal_records = static_cast<double>(wal.Int(0, 0));
    c.wal_bytes = static_cast<double>(wal.Int(0, 1));
    c.wal_syncs = static_cast<double>(wal.Int(0, 2));
  }
  return c;
}

struct ServerAtWork {
  std::unique_ptr<load::ServeProcess> process;
  uint16_t metrics_port = 0;
  std::unique_ptr<LoadRun> load;
};

void ServerFigures(const Args& args, const Cluster& cluster) {
  const std::vector<std::string> lines = ReferenceLines();
  std::printf(
      "### Servers on one database: S tavik-serve processes, %d conversations each, delay 0, %d "
      "facts, %d s each\n\n",
      args.connections, args.facts, args.seconds);
  std::printf(
      "| S | turns/s | × one server | units run again (conflict) | per 1000 turns | DB commits/s "
      "| DB rollbacks | WAL syncs/s | WAL KiB/turn | DB CPU (cores) | servers' CPU (cores) | "
      "clients' CPU (cores) | machine busy (cores of %ld) | Enter to prompt p50 (ms) | p99 (ms) "
      "|\n",
      ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  double one_server = 0;
  for (const int count : args.servers) {
    const std::string url = cluster.FreshStore("servers", args.facts, args.work + "/servers-data");
    std::vector<ServerAtWork> servers(static_cast<size_t>(count));
    for (int s = 0; s < count; ++s) {
      ServerAtWork& at = servers[static_cast<size_t>(s)];
      at.metrics_port = FreePort();
      at.process = std::make_unique<load::ServeProcess>(
          args.serve,
          std::vector<std::string>{
              "--store", url, "--seed", std::to_string(s + 1), "--idle-timeout", "600",
              "--metrics-listen", "127.0.0.1:" + std::to_string(at.metrics_port),
              "--max-conversations", "2000", "--max-http-connections", "2000",
              "--max-conversations-per-address", "2000", "--max-http-connections-per-address",
              "2000"},
          args.work + "/server-" + std::to_string(count) + "-" + std::to_string(s) + ".stderr");
      LoadOptions options;
      options.port = at.process->port();
      options.connections = args.connections;
      options.threads = 4;
      options.line = [&lines, s](int i, int k) {
        return lines[(static_cast<size_t>(i + s * 1000) * 37 + static_cast<size_t>(k)) % lines.size()];
      };
      at.load = std::make_unique<LoadRun>(options);
    }
    bool connected = true;
    for (ServerAtWork& at : servers) connected = at.load->Connect(std::chrono::seconds(120)) && connected;
    if (!connected) {
      std::string why;
      for (ServerAtWork& at : servers) {
        at.load->Close();
        for (const load::ConnectionResult& r : at.load->Results()) {
          if (why.empty() && !r.named) why = r.error.empty() ? r.last_turn_bytes : r.error;
        }
      }
      std::printf("| %d | could not connect and name every conversation: %s |\n", count,
                  why.c_str());
      continue;
    }
    std::vector<std::string> before_pages;
    for (ServerAtWork& at : servers) before_pages.push_back(Get(at.metrics_port, "/metrics"));
    const pid_t postmaster = cluster.Postmaster();
    const DatabaseCounts db_before = CountsOf(cluster.url(), "servers");
    const double cluster_cpu_before = ClusterCpuSeconds(postmaster);
    double servers_cpu_before = 0;
    for (ServerAtWork& at : servers) servers_cpu_before += CpuSecondsOf(at.process->pid());
    const double own_before = OwnCpuSeconds();
    const auto machine_before = MachineTicks();

    for (ServerAtWork& at : servers) at.load->Go();
    const auto from = Clock::now();
    const auto to = from + std::chrono::seconds(args.seconds);
    std::this_thread::sleep_until(to);

    const auto machine_after = MachineTicks();
    const double own_after = OwnCpuSeconds();
    double servers_cpu_after = 0;
    for (ServerAtWork& at : servers) servers_cpu_after += CpuSecondsOf(at.process->pid());
    const double cluster_cpu_after = ClusterCpuSeconds(postmaster);
    const DatabaseCounts db_after = CountsOf(cluster.url(), "servers");
    double run_again = 0;
    for (size_t s = 0; s < servers.size(); ++s) {
      const std::string after = Get(servers[s].metrics_port, "/metrics");
      const std::string conflict = "tavik_units_run_again_total{reason=\"conflict\"}";
      run_again += SampleOf(after, conflict) - SampleOf(before_pages[s], conflict);
    }

    int turns = 0;
    std::vector<double> whole_ms;
    for (ServerAtWork& at : servers) {
      at.load->Close();
      for (const load::ConnectionResult& r : at.load->Results()) {
        for (const load::Turn& t : r.turns) {
          if (t.finished && t.done >= from && t.done <= to) {
            ++turns;
            whole_ms.push_back(MsSince(t.sent, t.done));
          }
        }
      }
      at.process->Signal(SIGTERM);
      at.process->Wait(std::chrono::seconds(30));
    }
    const double seconds = args.seconds;
    const double tps = turns / seconds;
    if (count == 1) one_server = tps;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double machine_busy =
        (machine_after.first - machine_before.first) / ticks / seconds;
    std::printf(
        "| %d | %.0f | %s | %.0f | %.1f | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.1f | "
        "%.2f | %.2f |\n",
        count, tps, one_server > 0 ? Fixed(tps / one_server, 2).c_str() : "-", run_again,
        turns > 0 ? 1000 * run_again / turns : 0, (db_after.commits - db_before.commits) / seconds,
        db_after.rollbacks - db_before.rollbacks, (db_after.wal_syncs - db_before.wal_syncs) / seconds,
        turns > 0 ? (db_after.wal_bytes - db_before.wal_bytes) / 1024 / turns : 0,
        (cluster_cpu_after - cluster_cpu_before) / seconds,
        (servers_cpu_after - servers_cpu_before) / seconds, (own_after - own_before) / seconds,
        machine_busy, Percentile(whole_ms, 50), Percentile(whole_ms, 99));
    std::fflush(stdout);
  }
  std::printf(
      "\nturns/s: turns whose next prompt came within the window, over its length, all servers "
      "together. Units run again: the servers' `tavik_units_run_again_total{reason=\"conflict\"}` "
      "over the window. DB figures: pg_stat_database and pg_stat_wal over the window; DB CPU: the "
      "postmaster and its children; clients: this process.\n\n");
}

std::vector<int> IntList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
  using namespace tavik::bench;
  ::signal(SIGPIPE, SIG_IGN);
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--serve" && has_value) {
      args.serve = std::filesystem::absolute(argv[++i]);
    } else if (a == "--work" && has_value) {
      args.work = std::filesystem::absolute(argv[++i]);
    } else if (a == "--facts" && has_value) {
      args.facts = std::atoi(argv[++i]);
    } else if (a == "--big-facts" && has_value) {
      args.big_facts = std::atoi(argv[++i]);
    } else if (a == "--servers" && has_value) {
      args.servers = IntList(argv[++i]);
    } else if (a == "--connections" && has_value) {
      args.connections = std::atoi(argv[++i]);
    } else if (a == "--seconds" && has_value) {
      args.seconds = std::atoi(argv[++i]);
    } else if (a == "--turns" && has_value) {
      args.turns = std::atoi(argv[++i]);
    } else if (a == "turn") {
      args.turn = true;
    } else if (a == "servers") {
      args.many = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_store --serve PATH [--work DIR] [--facts N] [--big-facts N] "
                   "[--servers 1,2,4] [--connections 100] [--seconds S] [--turns N] [turn] "
                   "[servers]\n");
      return 2;
    }
  }
  if (!args.turn && !args.many) args.turn = args.many = true;
  if (args.many && args.serve.empty()) {
    std::fprintf(stderr, "bench_store: servers needs --serve PATH\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(args.work);
    const Cluster cluster(args);
    if (args.turn) TurnFigures(args, cluster);
    if (args.many) ServerFigures(args, cluster);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_store: %s\n", error.what());
    return 1;
  }
  return 0;
}
