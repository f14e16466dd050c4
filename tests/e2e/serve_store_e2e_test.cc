// tavik serve on a PostgreSQL store, end to end: real tavik-serve processes
// on loopback ports of their own sharing one database, spoken to over the
// /tty protocol. What a visitor tells on one server greets another visitor
// on the other; one of two servers killed under load leaves every answered
// turn's learning and no torn turn; the database restarted or killed under a
// server leaves the server up, its health check following the database and
// new conversations waiting for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "load_client.h"
#include "serve_process.h"
#include "support/fakes.h"
#include "support/pg_test_store.h"
#include "unique_words.h"
#include "web_visitor.h"

namespace tavik::testing {
namespace {

constexpr int kSeed = 5;

// A store made ready as an operator would: a new data directory
// (tavik-init's), typing without pauses, imported into the database.
void LoadNewMemory(const std::string& url, const TempDir& scratch) {
  TempDir dir;
  ASSERT_EQ(RunToEnd(TAVIK_INIT_PROGRAM, {dir.path()}, scratch.path()), 0);
  WriteRawFile(dir.path(), "pause.TVK", CrLf({"0", "0", "10", "15", "1"}));
  std::string err;
  ASSERT_EQ(RunToEnd(TAVIK_INIT_PROGRAM, {"--import", dir.path(), url}, scratch.path(), nullptr,
                     &err),
            0)
      << err;
}

// The store written out as data files by tavik-init --export, and what
// tavik-init --check says of them.
struct Exported {
  explicit Exported(const std::string& url) {
    std::string err;
    EXPECT_EQ(RunToEnd(TAVIK_INIT_PROGRAM, {"--export", url, dir()}, scratch.path(), nullptr, &err),
              0)
        << err;
    check_status = RunToEnd(TAVIK_INIT_PROGRAM, {"--check", dir()}, scratch.path(), &check);
  }
  std::string dir() const { return scratch.path() + "/export"; }
  std::string Read(std::string_view name) const { return ReadRawFile(dir(), name); }
  TempDir scratch;
  int check_status = -1;
  std::string check;  // the checker's lines
};

// Every client of these tests comes from 127.0.0.1.
const std::vector<std::string> kManyFromOneAddress = {
    "--max-conversations", "1000", "--max-conversations-per-address", "1000",
    "--max-http-connections-per-address", "1000"};

std::unique_ptr<ServeProcess> StartStoreServer(const std::string& url, const std::string& err_path,
                                               std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--store", url,
                                   "--seed", std::to_string(kSeed)};
  args.insert(args.end(), more.begin(), more.end());
  auto server = std::make_unique<ServeProcess>(TAVIK_SERVE_PROGRAM, args, err_path);
  EXPECT_TRUE(server->first_line().starts_with("Tavik is listening on http://127.0.0.1:"))
      << "'" << server->first_line() << "'; stderr: " << server->Stderr();
  return server;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(ServeStoreE2e, WhatAnnTellsOnOneServerGreetsBobOnTheOther) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  TempDir scratch;
  LoadNewMemory(url, scratch);
  auto first = StartStoreServer(url, scratch.path() + "/first.err");
  auto second = StartStoreServer(url, scratch.path() + "/second.err");
  ASSERT_NE(first->port(), second->port());

  Visitor ann(*first);
  ASSERT_TRUE(AnnTellsThatBobIsNice(ann)) << VisibleText(ann.output());
  Visitor bob(*second);
  EXPECT_TRUE(BobIsGreetedWithWhatAnnTold(bob)) << VisibleText(bob.output());
  bob.client().SendBinary("\x1b");
  EXPECT_EQ(bob.WaitForClose(), 1000);
  ann.client().SendBinary("\x1b");
  EXPECT_EQ(ann.WaitForClose(), 1000);
  EXPECT_EQ(first->Stop(SIGTERM), 0);
  EXPECT_EQ(second->Stop(SIGTERM), 0);

  // One memory: both servers' start lines and both conversations in one
  // transcript, the fact once with its teller.
  const Exported store(url);
  const std::string transcript = store.Read("TAVIK.TXT");
  EXPECT_EQ(CountOf(transcript, "***Tavik serve started on "), 2u) << transcript;
  EXPECT_NE(transcript.find("] ANN> bob is nice\r\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("] TAVIK> Ann told me that you are nice \b!\r\n"), std::string::npos)
      << transcript;
  EXPECT_EQ(Lower(store.Read("is1.TVK")), "bob \r\n");
  EXPECT_EQ(store.Read("is3.TVK"), "Ann\r\n");
  EXPECT_EQ(store.check_status, 0) << store.check;
}

// Connection i of server s, line k: every other line a fact of its own,
// the others teaching nothing to check.
std::string LoadLine(int s, int i, int k) {
  static const char* const kPlain[] = {"hello Tavik", "do you like music", "how are you"};
  if (k % 2 == 1) return kPlain[(i + k) % 3];
  return "my " + Word("zq", (static_cast<uint64_t>(s) * 100 + i) * 10000 + k) + " is big";
}

TEST(ServeStoreE2e, OneOfTwoServersKilledUnderLoadLosesNothingAnsweredAndTearsNothing) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  TempDir scratch;
  LoadNewMemory(url, scratch);
  constexpr int kConnections = 20;
  std::unique_ptr<ServeProcess> servers[2] = {
      StartStoreServer(url, scratch.path() + "/killed.err", kManyFromOneAddress),
      StartStoreServer(url, scratch.path() + "/survivor.err", kManyFromOneAddress)};
  std::vector<std::unique_ptr<load::LoadRun>> runs;
  for (int s = 0; s < 2; ++s) {
    load::LoadOptions options;
    options.port = servers[s]->port();
    options.connections = kConnections;
    options.threads = 2;
    options.name = [](int i) { return std::string(i % 2 == 0 ? "Ann" : "Cyd"); };
    options.line = [s](int i, int k) { return LoadLine(s, i, k); };
    options.max_turns = 2000;
    runs.push_back(std::make_unique<load::LoadRun>(options));
    ASSERT_TRUE(runs.back()->Connect(std::chrono::seconds(30)));
  }
  for (auto& run : runs) run->Go();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  servers[0]->Signal(SIGKILL);
  ASSERT_EQ(servers[0]->WaitForEnd(), 128 + SIGKILL);
  const auto killed_at = load::Clock::now();
  EXPECT_TRUE(runs[0]->WaitUntil(killed_at + std::chrono::seconds(10)))
      << "the killed server's connections end";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (auto& run : runs) run->Close();
  EXPECT_EQ(servers[1]->Stop(SIGTERM), 0) << servers[1]->Stderr();

  const Exported store(url);
  EXPECT_EQ(store.check_status, 0) << "the export has no fault: " << store.check;
  // Compared without regard to case: the line editor may capitalise a
  // line's first letter, and the fact memory keeps its words upper-cased.
  const std::string transcript = Lower(store.Read("TAVIK.TXT"));
  const std::string facts = Lower(store.Read("is1.TVK"));
  int answered = 0, answered_after_kill = 0, unanswered = 0, unanswered_committed = 0;
  for (int s = 0; s < 2; ++s) {
    for (const load::ConnectionResult& result : runs[s]->Results()) {
      const std::string prompt = Lower(result.name) + "> ";
      for (const load::Turn& turn : result.turns) {
        const std::string line = Lower(turn.line);
        const size_t said = CountOf(transcript, prompt + line + "\r\n");
        const bool fact = line.starts_with("my zq");
        const bool fact_kept =
            fact && facts.find(line.substr(0, line.find(" is ")) + " \r\n") != std::string::npos;
        SCOPED_TRACE(prompt + line + (s == 0 ? " (killed server)" : " (survivor)"));
        // Each fact's line is unique: a unit run again must not write it
        // twice.
        if (fact) {
          EXPECT_LE(said, 1u);
        }
        if (turn.answered) {
          ++answered;
          if (s == 1 && turn.finished && turn.sent > killed_at) ++answered_after_kill;
          EXPECT_GE(said, 1u) << "an answered turn is in the transcript";
          if (fact) {
            EXPECT_TRUE(fact_kept) << "an answered turn's fact is stored";
          }
        } else {
          // Killed between its commit and its answer, or before its
          // commit: all of the turn or none of it.
          ++unanswered;
          if (fact && said == 1) ++unanswered_committed;
          if (fact) {
            EXPECT_EQ(fact_kept, said == 1) << "a turn is kept whole or not at all";
          }
        }
      }
    }
  }
  EXPECT_GT(answered, 2 * kConnections);
  EXPECT_GE(answered_after_kill, kConnections) << "the survivor's conversations went on";
  // Only the killed server's turns under way at the kill, one a connection.
  EXPECT_LE(unanswered, 2 * kConnections);
  std::printf("answered %d (%d after the kill), unanswered %d (%d facts of them committed)\n", answered,
              answered_after_kill, unanswered, unanswered_committed);
}

// The metrics listener's port, from the server's second line of output.
uint16_t MetricsPort(ServeProcess& server) {
  const std::string line = server.OutputLine(1);
  EXPECT_TRUE(line.starts_with("Metrics on http://127.0.0.1:")) << line;
  return static_cast<uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1));
}

// Asks /healthz until it answers `status` (at most 10 s); the last status.
int HealthBecomes(uint16_t port, int status) {
  int last = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    last = Fetch(port, "/healthz").first;
    if (last == status) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

TEST(ServeStoreE2e, TheDatabaseRestartedOrDownLeavesTheServerUpAndConversationsWaiting) {
  if (!PostgresInstalled()) GTEST_SKIP() << "PostgreSQL not available: no initdb";
  TempDir scratch;
  OwnCluster cluster(scratch.path() + "/cluster");
  ASSERT_TRUE(cluster.started());
  LoadNewMemory(cluster.url(), scratch);
  const std::string err_path = scratch.path() + "/serve.err";
  auto server = StartStoreServer(cluster.url(), err_path, {"--metrics-listen", "127.0.0.1:0"});
  const uint16_t metrics = MetricsPort(*server);
  EXPECT_EQ(Fetch(metrics, "/healthz"), std::make_pair(200, std::string("ok\n")));

  Visitor ann(*server);
  ASSERT_EQ(ann.upgrade(), 101);
  ASSERT_TRUE(ann.Name("Ann"));
  ASSERT_TRUE(ann.Type("ANN> ", 1, "bob is nice"));
  ASSERT_TRUE(ann.WaitFor("ANN> ", 2));

  // A restart cuts the server's connection: Ann's next turn finds it lost,
  // and its unit runs again on a new one.
  ASSERT_TRUE(cluster.Restart());
  ASSERT_TRUE(ann.Type("ANN> ", 2, "the sky is blue"));
  ASSERT_TRUE(ann.WaitFor("ANN> ", 3)) << "answered after reconnecting; stderr: "
                                       << server->Stderr();
  const std::string page = Fetch(metrics, "/metrics").second;
  EXPECT_NE(page.find("tavik_units_run_again_total{reason=\"reconnect\"} 1\n"), std::string::npos)
      << page;

  // Down: the health check says so, and a new conversation waits with no
  // screen until the database is back; Ann's, idle, stays open.
  ASSERT_TRUE(cluster.Kill());
  EXPECT_EQ(HealthBecomes(metrics, 503), 503);
  Visitor cyd(*server);
  ASSERT_EQ(cyd.upgrade(), 101);
  // The database comes back just after the quiet time, so nothing can come
  // in it; the screen then has the client's 5 s to come.
  std::thread back([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_TRUE(cluster.Restart());
  });
  int pings = 0;
  const TestClient::Message first =
      cyd.client().QuietThenSend(std::chrono::milliseconds(1500), "", pings);
  back.join();
  ASSERT_EQ(first.kind, TestClient::Message::Kind::kData) << "nothing came before the database";
  cyd.Took(first.data);
  EXPECT_EQ(HealthBecomes(metrics, 200), 200);
  ASSERT_TRUE(cyd.Name("Cyd"));
  ASSERT_TRUE(cyd.WaitFor("CYD> "));
  ASSERT_TRUE(ann.Type("ANN> ", 3, "i like cats"));
  ASSERT_TRUE(ann.WaitFor("ANN> ", 4));
  cyd.client().SendBinary("\x1b");
  EXPECT_EQ(cyd.WaitForClose(), 1000);
  ann.client().SendBinary("\x1b");
  EXPECT_EQ(ann.WaitForClose(), 1000);
  EXPECT_EQ(server->Stop(SIGTERM), 0);

  // The operator heard once that the new conversation waited and once that
  // the store came back; nothing else beyond the conversations' ends.
  const std::string err = server->Stderr();
  EXPECT_EQ(CountOf(err, "waits for the memory store to be reachable"), 1u) << err;
  EXPECT_EQ(CountOf(err, "the memory store is reachable again"), 1u) << err;
  const Exported store(cluster.url());
  const std::string transcript = store.Read("TAVIK.TXT");
  EXPECT_EQ(CountOf(transcript, "ANN> the sky is blue\r\n"), 1u) << transcript;
  EXPECT_EQ(CountOf(transcript, "***Talking to: Cyd\r\n"), 1u) << transcript;
}

}  // namespace
}  // namespace tavik::testing
