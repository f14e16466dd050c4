// tavik serve end to end: the real tavik-serve on a loopback port over a
// data directory made by the real tavik-init, spoken to over the /tty
// protocol: two visitors sharing one memory, each limit with its outcome,
// the stop on SIGTERM, a SIGKILL in the middle of many turns, and the
// command line through `tavik serve`.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "load_client.h"
#include "serve_process.h"
#include "web_visitor.h"
#include "server/raw_ws_client.h"
#include "server/test_client.h"
#include "server/vt_text.h"
#include "storage/data_files.h"
#include "support/fakes.h"
#include "support/notice_socket.h"

namespace tavik::testing {
namespace {

using load::DescriptorsOf;
using load::ThreadsOf;

constexpr int kSeed = 5;

// A data directory as tavik-init makes it, typing without pauses unless
// `delay` says otherwise.
struct Memory {
  explicit Memory(int delay = 0) {
    EXPECT_EQ(RunToEnd(TAVIK_INIT_PROGRAM, {dir.path()}, scratch.path()), 0);
    WriteRawFile(dir.path(), "pause.TVK", CrLf({std::to_string(delay), "0", "10", "15", "1"}));
  }
  std::string Read(std::string_view name) const { return ReadRawFile(dir.path(), name); }

  TempDir dir;
  TempDir scratch;  // stderr files, programs' scratch
};

std::unique_ptr<ServeProcess> StartServer(const Memory& memory, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--listen", "127.0.0.1:0", "-C", memory.dir.path(),
                                   "--seed", std::to_string(kSeed)};
  args.insert(args.end(), more.begin(), more.end());
  auto server = std::make_unique<ServeProcess>(TAVIK_SERVE_PROGRAM, args,
                                               memory.scratch.path() + "/serve.err");
  EXPECT_TRUE(server->first_line().starts_with("Tavik is listening on http://127.0.0.1:"))
      << "'" << server->first_line() << "'; stderr: " << server->Stderr();
  return server;
}

// The server's stderr without the line each conversation's end writes.
std::string OperatorNotes(const ServeProcess& server) {
  static const std::regex end_line(
      R"(tavik serve: conversation \d+ from [0-9a-f.:\[\]]+ ended: \d+ turns, close \d+\n)");
  return std::regex_replace(server.Stderr(), end_line, "");
}

TEST(ServeE2e, WhatAnnTellsIsWhatBobIsGreetedWith) {
  Memory memory;
  auto server = StartServer(memory);
  Visitor ann(*server);
  ASSERT_TRUE(AnnTellsThatBobIsNice(ann)) << VisibleText(ann.output());
  // Bob comes while Ann's conversation goes on.
  Visitor bob(*server);
  EXPECT_TRUE(BobIsGreetedWithWhatAnnTold(bob)) << VisibleText(bob.output());
  bob.client().SendBinary("\x1b");  // Esc at the prompt ends the run
  EXPECT_EQ(bob.WaitForClose(), 1000);
  ann.client().SendBinary("\x1b");
  EXPECT_EQ(ann.WaitForClose(), 1000);

  // The transcript, one conversation's lines picked out by its mark.
  const std::string transcript = memory.Read("TAVIK.TXT");
  EXPECT_NE(transcript.find("***Tavik serve started on "), std::string::npos);
  EXPECT_NE(transcript.find("[1] ***Talking to: Ann\r\n"), std::string::npos);
  EXPECT_NE(transcript.find("[1] ANN> bob is nice\r\n"), std::string::npos);
  EXPECT_NE(transcript.find("[2] TAVIK> Ann told me that you are nice \b!\r\n"), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("[2] BOB> BYE\r\n"), std::string::npos);
  EXPECT_EQ(memory.Read("is3.TVK"), "Ann\r\n");
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  EXPECT_EQ(OperatorNotes(*server), "");
}

TEST(ServeE2e, BadRequestsGetTheirOutcome) {
  Memory memory;
  auto server = StartServer(memory);
  {
    TestClient client(server->port());
    EXPECT_EQ(client.Upgrade(server->authority(), "http://evil.example"), 403);
  }
  {
    TestClient client(server->port());
    ASSERT_TRUE(client.Write("GET /etc/passwd HTTP/1.1\r\nHost: " + server->authority() +
                             "\r\n\r\n"));
    const auto response = client.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 404u);
  }
  struct Case {
    const char* what;
    std::function<void(TestClient&)> send;
    uint16_t code;
  };
  const Case cases[] = {
      {"JSON that is not a size", [](TestClient& c) { c.SendText(R"({"cols":80})"); }, 1008},
      {"malformed JSON", [](TestClient& c) { c.SendText("{nope"); }, 1008},
      {"a message over 4 KiB", [](TestClient& c) { c.SendBinary(std::string(5000, 'k')); }, 1009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visitor visitor(*server);
    ASSERT_EQ(visitor.upgrade(), 101);
    ASSERT_TRUE(visitor.WaitFor(kNamePrompt));
    c.send(visitor.client());
    EXPECT_EQ(visitor.WaitForClose(), c.code);
  }
  EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// The metrics page parsed by prometheus_client's parser (from Debian's
// python3-prometheus-client): one "name{labels} value" a line; nullopt when
// the parser is missing.
std::optional<std::string> ParsedMetrics(const std::string& page, const std::string& scratch) {
  WriteRawFile(scratch, "metrics.txt", page);
  std::string out, err;
  const int status = RunToEnd("/usr/bin/python3",
                              {TAVIK_SOURCE_DIR "/tests/e2e/parse_metrics.py", scratch + "/metrics.txt"},
                              scratch, &out, &err);
  if (status == 2) return std::nullopt;
  EXPECT_EQ(status, 0) << err << page;
  return out;
}

// The value of one sample line of ParsedMetrics, -1 when there is none.
double Sample(const std::string& parsed, const std::string& sample) {
  const size_t at = parsed.find("\n" + sample + " ");
  if (at == std::string::npos) return -1;
  return std::stod(parsed.substr(at + sample.size() + 2));
}

TEST(ServeE2e, MetricsCountWhatHappenedAndHealthFollowsTheDataDirectory) {
  Memory memory;
  auto server = StartServer(memory, {"--metrics-listen", "127.0.0.1:0"});
  const std::string metrics_line = server->OutputLine(1);
  ASSERT_TRUE(metrics_line.starts_with("Metrics on http://127.0.0.1:")) << metrics_line;
  ASSERT_TRUE(metrics_line.ends_with("/metrics"));
  const uint16_t port = static_cast<uint16_t>(
      std::atoi(metrics_line.c_str() + metrics_line.rfind(':') + 1));
  EXPECT_EQ(Fetch(port, "/healthz"), std::make_pair(200, std::string("ok\n")));
  EXPECT_EQ(Fetch(port, "/other").first, 404);
  // Before any turn the fact count is the files' own.
  if (const std::optional<std::string> start =
          ParsedMetrics(Fetch(port, "/metrics").second, memory.scratch.path())) {
    EXPECT_EQ(Sample("\n" + *start, "tavik_facts{}"),
              static_cast<double>(CountOf(memory.Read("is1.TVK"), "\r\n")));
  }
  {
    TestClient refused(server->port());
    EXPECT_EQ(refused.Upgrade(server->authority(), "http://evil.example"), 403);
  }
  Visitor ann(*server);
  ASSERT_EQ(ann.upgrade(), 101);
  ASSERT_TRUE(ann.Name("Ann"));
  ASSERT_TRUE(ann.Type("ANN> ", 1, "bob is nice"));
  ASSERT_TRUE(ann.Type("ANN> ", 2, "the sky is blue"));
  ASSERT_TRUE(ann.WaitFor("ANN> ", 3));
  ann.client().SendBinary("\x1b");
  EXPECT_EQ(ann.WaitForClose(), 1000);

  // The connection's end is counted as its session goes, just after the
  // client has seen the close.
  std::string parsed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto [status, page] = Fetch(port, "/metrics");
    ASSERT_EQ(status, 200);
    const std::optional<std::string> lines = ParsedMetrics(page, memory.scratch.path());
    if (!lines) {
      if (std::getenv("CI") != nullptr) FAIL() << "python3-prometheus-client is not installed";
      GTEST_SKIP() << "python3-prometheus-client is not installed (scripts/install-deps)";
    }
    parsed = "\n" + *lines;
    if (Sample(parsed, "tavik_closes_total{code=\"1000\"}") == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  SCOPED_TRACE(parsed);
  EXPECT_NE(parsed.find("\n# tavik_turn_seconds histogram\n"), std::string::npos);
  EXPECT_NE(parsed.find("\n# tavik_turns counter\n"), std::string::npos);
  EXPECT_EQ(Sample(parsed, "tavik_closes_total{code=\"1000\"}"), 1);
  EXPECT_EQ(Sample(parsed, "tavik_closes_total{code=\"1006\"}"), 0);
  EXPECT_EQ(Sample(parsed, "tavik_conversations_total{}"), 1);
  EXPECT_EQ(Sample(parsed, "tavik_conversations_open{}"), 0);
  // Two lines and the BYE that Esc at the prompt stands for.
  EXPECT_EQ(Sample(parsed, "tavik_turns_total{}"), 3);
  EXPECT_EQ(Sample(parsed, "tavik_turn_seconds_count{}"), 3);
  EXPECT_EQ(Sample(parsed, "tavik_turn_seconds_bucket{le=\"+Inf\"}"), 3);
  EXPECT_GT(Sample(parsed, "tavik_turn_seconds_sum{}"), 0);
  // Every pass through the gate waits: the start, the name, two turns, the end.
  EXPECT_GE(Sample(parsed, "tavik_gate_wait_seconds_count{}"), 4);
  EXPECT_GE(Sample(parsed, "tavik_commit_group_size_count{}"), 2);
  EXPECT_GT(Sample(parsed, "tavik_syncs_total{}"), 0);
  EXPECT_EQ(Sample(parsed, "tavik_refused_total{reason=\"origin\"}"), 1);
  EXPECT_EQ(Sample(parsed, "tavik_refused_total{reason=\"full\"}"), 0);
  EXPECT_GT(Sample(parsed, "tavik_sent_bytes_total{}"), 0);
  EXPECT_EQ(Sample(parsed, "tavik_transcript_bytes{}"),
            static_cast<double>(memory.Read("TAVIK.TXT").size()));
  const std::string facts = memory.Read("is1.TVK");
  EXPECT_EQ(Sample(parsed, "tavik_facts{}"), static_cast<double>(CountOf(facts, "\r\n")));
  EXPECT_GE(CountOf(facts, "\r\n"), 2u);  // Ann's two facts at least

  // One line for the journal at the conversation's end.
  EXPECT_NE(server->Stderr().find("tavik serve: conversation 1 from 127.0.0.1:"), std::string::npos)
      << server->Stderr();
  EXPECT_NE(server->Stderr().find(" ended: 3 turns, close 1000\n"), std::string::npos);

  // A data directory that takes no new file is unhealthy.
  std::filesystem::remove_all(memory.dir.path());
  EXPECT_EQ(Fetch(port, "/healthz").first, 503);
  EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// Clients that, in one write, send a message that is not a size message, a
// frame with a reserved bit and a ping, answer the server's 1008 with 1000
// and then keep their connections open: SIGTERM still ends the server.
TEST(ServeE2e, ClientsThatBreakTheProtocolAndStayDoNotHoldTheStop) {
  using server::testing::RawWsClient;
  Memory memory;
  auto server = StartServer(memory, {"--max-conversations", "2"});
  std::vector<std::unique_ptr<RawWsClient>> clients;
  for (int i = 0; i < 2; ++i) {
    auto client = std::make_unique<RawWsClient>(server->port());
    ASSERT_EQ(client->Upgrade(server->authority()), 101);
    ASSERT_TRUE(client->Send(RawWsClient::Frame(RawWsClient::kFin | RawWsClient::kText, "hello") +
                             RawWsClient::Frame(RawWsClient::kFin | 0x20 | RawWsClient::kText, "x") +
                             RawWsClient::Frame(RawWsClient::kFin | RawWsClient::kPing, "p")));
    EXPECT_EQ(client->ReadUntilClose(), 1008);
    ASSERT_TRUE(client->Send(RawWsClient::Close(1000)));
    clients.push_back(std::move(client));
  }
  EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST(ServeE2e, AFullServerSaysBusyOrClosesUnansweredAndAnIdleConversationEnds) {
  Memory memory;
  // One HTTP connection at a time: each visitor's leaves the count as it
  // upgrades.
  auto server = StartServer(memory, {"--max-conversations", "1", "--idle-timeout", "2",
                                     "--max-http-connections", "1"});
  Visitor first(*server);
  ASSERT_EQ(first.upgrade(), 101);
  ASSERT_TRUE(first.Name("Ann"));
  ASSERT_TRUE(first.WaitFor("ANN> "));
  {
    Visitor second(*server);
    ASSERT_EQ(second.upgrade(), 101);  // taken, then closed
    EXPECT_EQ(second.WaitForClose(), 1013);
  }
  // Ann says nothing more: after 2 s her conversation ends as Esc would.
  EXPECT_EQ(first.WaitForClose(), 1000);
  EXPECT_NE(VisibleText(first.output()).find("ANN> BYE"), std::string::npos);
  Visitor third(*server);  // the slot is free again
  ASSERT_EQ(third.upgrade(), 101);
  EXPECT_TRUE(third.WaitFor(kNamePrompt));
  {
    TestClient idle(server->port());
    TestClient beyond(server->port());
    EXPECT_EQ(beyond.ReadUntilClosed(), "");
  }
  server->Signal(SIGTERM);
  EXPECT_EQ(third.WaitForClose(), 1001);
  EXPECT_EQ(server->WaitForEnd(), 0);
}

TEST(ServeE2e, OneAddressIsHeldToItsShareAndATrustedProxyNamesItsVisitors) {
  Memory memory;
  auto server = StartServer(memory, {"--max-conversations-per-address", "1", "--trusted-proxy",
                                     "127.0.0.2"});
  Visitor ann(*server, "127.0.0.3");
  ASSERT_EQ(ann.upgrade(), 101);
  ASSERT_TRUE(ann.Name("Ann"));
  {
    Visitor again(*server, "127.0.0.3");
    ASSERT_EQ(again.upgrade(), 101);
    EXPECT_EQ(again.WaitForClose(), 1013);
  }
  const TestClient::Fields forwarded = {{"X-Forwarded-For", "203.0.113.1"}};
  Visitor proxied(*server, "127.0.0.2", forwarded);
  ASSERT_EQ(proxied.upgrade(), 101);
  EXPECT_TRUE(proxied.WaitFor(kNamePrompt));
  {
    Visitor same(*server, "127.0.0.2", forwarded);
    ASSERT_EQ(same.upgrade(), 101);
    EXPECT_EQ(same.WaitForClose(), 1013);
  }
  Visitor other(*server, "127.0.0.2", {{"X-Forwarded-For", "203.0.113.2"}});
  ASSERT_EQ(other.upgrade(), 101);
  EXPECT_TRUE(other.WaitFor(kNamePrompt));
  server->Signal(SIGTERM);
  for (Visitor* visitor : {&ann, &proxied, &other}) EXPECT_EQ(visitor->WaitForClose(), 1001);
  EXPECT_EQ(server->WaitForEnd(), 0);
}

// tavik-serve started by prlimit with the descriptor limits `soft`:`hard`.
std::unique_ptr<ServeProcess> StartLimitedServer(const Memory& memory, const std::string& limits) {
  std::vector<std::string> args = {"--nofile=" + limits, TAVIK_SERVE_PROGRAM, "--listen",
                                   "127.0.0.1:0", "-C", memory.dir.path()};
  auto server = std::make_unique<ServeProcess>("/usr/bin/prlimit", args,
                                               memory.scratch.path() + "/serve.err");
  EXPECT_TRUE(server->first_line().starts_with("Tavik is listening on http://127.0.0.1:"))
      << "'" << server->first_line() << "'; stderr: " << server->Stderr();
  return server;
}

// The soft limit on open files of process `pid`, from /proc.
std::string OpenFileLimit(pid_t pid) {
  const std::string limits = FileText("/proc/" + std::to_string(pid) + "/limits");
  const size_t at = limits.find("Max open files");
  if (at == std::string::npos) return "";
  const size_t start = limits.find_first_not_of(' ', at + 14);
  return limits.substr(start, limits.find(' ', start) - start);
}

TEST(ServeE2e, TheDescriptorLimitIsRaisedForTheCapsOrTheCapsAreFittedUnderIt) {
  Memory memory;
  {
    // Room under the hard limit: the soft one rises to what the default caps
    // (256 + 512) and the spare descriptors need, and nothing is said.
    auto server = StartLimitedServer(memory, "100:5000");
    EXPECT_EQ(OpenFileLimit(server->pid()), "832");
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForEnd(), 0);
    EXPECT_EQ(OperatorNotes(*server), "");
  }
  // No room: the caps are cut to fit, and the operator is told; a second
  // conversation is then one too many.
  auto server = StartLimitedServer(memory, "66:66");
  Visitor first(*server);
  ASSERT_EQ(first.upgrade(), 101);
  ASSERT_TRUE(first.Name("Ann"));
  ASSERT_TRUE(first.WaitFor("ANN> "));
  {
    Visitor second(*server);
    ASSERT_EQ(second.upgrade(), 101);
    EXPECT_EQ(second.WaitForClose(), 1013);
  }
  server->Signal(SIGTERM);
  EXPECT_EQ(first.WaitForClose(), 1001);
  EXPECT_EQ(server->WaitForEnd(), 0);
  EXPECT_EQ(OperatorNotes(*server),
            "tavik serve: this process may open only 66 files at once (its hard limit, ulimit "
            "-Hn), too few for 256 conversations and 512 other connections: holding at most 1 "
            "and 1 (1 and 1 from one address)\n");
}

TEST(ServeE2e, SigtermClosesWith1001AndReleasesTheLock) {
  Memory memory;
  auto server = StartServer(memory);
  Visitor ann(*server);
  ASSERT_TRUE(ann.Name("Ann"));
  ASSERT_TRUE(ann.Type("ANN> ", 1, "my dog is big"));
  ASSERT_TRUE(ann.WaitFor("ANN> ", 2));

  std::string err;
  EXPECT_EQ(RunToEnd(TAVIK_PROGRAM, {"-C", memory.dir.path()}, memory.scratch.path(), nullptr, &err),
            1);
  EXPECT_EQ(err, "tavik: another tavik is using this directory\n");

  server->Signal(SIGTERM);
  EXPECT_EQ(ann.WaitForClose(), 1001);
  EXPECT_EQ(server->WaitForEnd(), 0);
  EXPECT_EQ(server->AllOutput(), server->first_line() + "\n") << "one line, the address";
  EXPECT_TRUE(LockDataDir(DataDir(memory.dir.path()))) << "the lock was released";
  // The conversation ended as Esc would: its last line and the settings.
  EXPECT_NE(memory.Read("TAVIK.TXT").find("[1] ANN> BYE\r\n"), std::string::npos);
  EXPECT_EQ(memory.Read("is2.TVK"), "big \r\n");
  EXPECT_EQ(memory.Read("pause.TVK"), CrLf({"0", "4", "10", "15", "1"}));
}

TEST(ServeE2e, ASigkillOfABusyServerLeavesNoFault) {
  Memory memory;
  auto server = StartServer(memory);
  constexpr int kVisitors = 4;
  std::vector<std::thread> chatters;
  for (int i = 0; i < kVisitors; ++i) {
    chatters.emplace_back([&server, i] {
      Visitor visitor(*server);
      const std::string name = "user" + std::to_string(i);
      if (!visitor.Name(name)) return;
      const std::string prompt = "USER" + std::to_string(i) + "> ";
      // Turn after turn until the server is gone: facts, nouns, replies.
      for (size_t turn = 1; turn < 1000; ++turn) {
        const std::string line = "thing" + std::to_string(turn) + " is big number " +
                                 std::to_string(i);
        if (!visitor.Type(prompt, turn, line)) return;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(server->Stop(SIGKILL), 128 + SIGKILL);
  for (std::thread& chatter : chatters) chatter.join();

  std::string out;
  EXPECT_EQ(RunToEnd(TAVIK_INIT_PROGRAM, {"--check", memory.dir.path()}, memory.scratch.path(),
                     &out),
            0)
      << out;
  EXPECT_NE(out.find(": 0 faults"), std::string::npos) << out;
  EXPECT_GT(memory.Read("is3.TVK").size(), 0u) << "the server was busy learning";

  // A new server starts on the same directory and is spoken to.
  auto again = StartServer(memory);
  Visitor visitor(*again);
  EXPECT_TRUE(visitor.Name("Ann"));
  again->Signal(SIGINT);
  EXPECT_EQ(visitor.WaitForClose(), 1001);
  EXPECT_EQ(again->WaitForEnd(), 0);
}

// The transcript's lines split into whole lines; false when the file does
// not end with a line end or a line holds a bare CR or LF.
bool WholeLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines.push_back(line);
    start = end + 2;
  }
  return true;
}

// Rotation as logrotate does it, twice, under three conversations typing
// without a pause: TAVIK.TXT renamed, SIGUSR1, the turns going on. The first
// time nothing is put in its place (the server makes the file), the second
// time an empty file is (logrotate's `create`, mode 0600 kept). Every line
// a visitor typed is in exactly one of the three files, whole; each
// conversation's lines in an older file all come before those in a newer
// one; the checker takes a transcript that begins mid-way.
TEST(ServeE2e, SigusrOneReopensTheTranscriptAndNoLineIsLostOrSplit) {
  Memory memory;
  auto server = StartServer(memory);
  constexpr int kVisitors = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> turns[kVisitors] = {};
  std::vector<std::thread> chatters;
  for (int i = 0; i < kVisitors; ++i) {
    chatters.emplace_back([&, i] {
      Visitor visitor(*server);
      if (!visitor.Name("user" + std::to_string(i))) return;
      const std::string prompt = "USER" + std::to_string(i) + "> ";
      size_t turn = 1;
      for (; turn < 2000 && !stop; ++turn) {
        if (!visitor.Type(prompt, turn, "line " + std::to_string(turn) + " of visitor")) return;
        ++turns[i];
      }
      if (visitor.Type(prompt, turn, "bye")) visitor.WaitForClose();
    });
  }
  const std::string dir = memory.dir.path();
  const auto path = [&](const std::string& name) { return dir + "/" + name; };
  // Waits (at most 20 s) until every visitor has typed `more` turns beyond
  // what it had typed when called.
  const auto wait_for_turns = [&](int more) {
    int from[kVisitors];
    for (int i = 0; i < kVisitors; ++i) from[i] = turns[i];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < kVisitors; ++i) {
      while (turns[i] < from[i] + more && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_GE(turns[i], from[i] + more) << "visitor " << i << " stopped";
    }
  };
  wait_for_turns(5);
  ASSERT_EQ(::rename(path("TAVIK.TXT").c_str(), path("TAVIK.TXT.2").c_str()), 0);
  wait_for_turns(2);  // lines after the rename, before the signal, go on into the old file
  server->Signal(SIGUSR1);
  // Waits (at most 20 s) until the new file holds a line of every visitor.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < kVisitors; ++i) {
    const std::string said = "] USER" + std::to_string(i) + "> ";
    while (FileText(path("TAVIK.TXT")).find(said) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  wait_for_turns(2);
  ASSERT_EQ(::rename(path("TAVIK.TXT").c_str(), path("TAVIK.TXT.1").c_str()), 0);
  WriteRawFile(dir, "TAVIK.TXT", "");
  ASSERT_EQ(::chmod(path("TAVIK.TXT").c_str(), 0600), 0);
  server->Signal(SIGUSR1);
  wait_for_turns(5);
  stop = true;
  for (std::thread& chatter : chatters) chatter.join();
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  EXPECT_EQ(OperatorNotes(*server), "");

  // Oldest first.
  const std::string names[] = {"TAVIK.TXT.2", "TAVIK.TXT.1", "TAVIK.TXT"};
  std::map<std::string, int> file_of;  // "USER0> line 7 of visitor" -> the file it is in
  for (int f = 0; f < 3; ++f) {
    std::vector<std::string> lines;
    ASSERT_TRUE(WholeLines(memory.Read(names[f]), lines)) << names[f] << " ends inside a line";
    for (const std::string& line : lines) {
      const bool server_line = line.empty() || line.starts_with("***Tavik serve started on ");
      const size_t mark_end = line.find("] ");
      ASSERT_TRUE(server_line || (line.starts_with("[") && mark_end != std::string::npos))
          << names[f] << ": '" << line << "'";
      // The user's lines, the first letter as typed (a line learned as a
      // reply is capitalised).
      if (server_line) continue;
      std::string said = line.substr(mark_end + 2);
      if (said.starts_with("TAVIK> ")) continue;
      const size_t prompt_end = said.find("> ");
      if (prompt_end == std::string::npos || prompt_end + 2 >= said.size()) continue;
      said[prompt_end + 2] = static_cast<char>(std::tolower(said[prompt_end + 2]));
      EXPECT_TRUE(file_of.emplace(said, f).second) << "twice: " << said;
    }
  }
  struct stat info;
  ASSERT_EQ(::stat(path("TAVIK.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (int i = 0; i < kVisitors; ++i) {
    int last_file = 0;
    std::vector<int> in_file(3, 0);
    for (int turn = 1; turn <= turns[i]; ++turn) {
      const std::string said = "USER" + std::to_string(i) + "> line " + std::to_string(turn) +
                               " of visitor";
      const auto it = file_of.find(said);
      ASSERT_NE(it, file_of.end()) << "lost: " << said;
      EXPECT_GE(it->second, last_file) << said << " in an older file than the line before it";
      last_file = it->second;
      ++in_file[it->second];
    }
    for (int f = 0; f < 3; ++f) EXPECT_GE(in_file[f], 1) << "visitor " << i << " in " << names[f];
  }
  std::string out;
  EXPECT_EQ(RunToEnd(TAVIK_INIT_PROGRAM, {"--check", dir}, memory.scratch.path(), &out), 0) << out;
  EXPECT_NE(out.find(": 0 faults"), std::string::npos) << out;
}

// A free loopback port, as the system gives one out (it may be taken again
// before it is used; on loopback in a test that is rare enough).
uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// True when a connection to 127.0.0.1:port is taken.
bool Connects(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Under a service manager ($NOTIFY_SOCKET): READY=1 comes once the server
// takes connections, STOPPING=1 when SIGTERM stops it.
TEST(ServeE2e, TheServiceManagerIsToldWhenItListensAndWhenItStops) {
  Memory memory;
  const std::string socket_name = memory.scratch.path() + "/notify";
  const int notices = BindNoticeSocket(socket_name);
  ASSERT_GE(notices, 0);
  const uint16_t port = FreeLoopbackPort();
  ASSERT_EQ(::setenv("NOTIFY_SOCKET", socket_name.c_str(), 1), 0);
  int out = -1;
  const pid_t pid = Spawn(TAVIK_SERVE_PROGRAM,
                          {"--listen", "127.0.0.1:" + std::to_string(port), "-C", memory.dir.path()},
                          memory.scratch.path() + "/serve.err", &out);
  ::unsetenv("NOTIFY_SOCKET");
  const std::string ready = ReceiveNotice(notices, std::chrono::seconds(30));
  const bool listening = Connects(port);
  EXPECT_EQ(ready, "READY=1\nSTATUS=Tavik is listening on http://127.0.0.1:" +
                       std::to_string(port) + "/");
  EXPECT_TRUE(listening) << "READY=1 came before the server listened";
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ReceiveNotice(notices), "STOPPING=1");
  const std::optional<int> status = WaitForExit(pid, std::chrono::seconds(30));
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReceiveNotice(notices, std::chrono::milliseconds(100)), "") << "nothing more";
  EXPECT_EQ(FileText(memory.scratch.path() + "/serve.err"), "");
  ::close(out);
  ::close(notices);

  // A service manager that is not there hears nothing; the operator is told.
  ASSERT_EQ(::setenv("NOTIFY_SOCKET", socket_name.c_str(), 1), 0);
  auto unheard = StartServer(memory);
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(unheard->Stop(SIGTERM), 0);
  EXPECT_EQ(unheard->Stderr(),
            "tavik serve: cannot tell the service manager that it is ready ($NOTIFY_SOCKET): "
            "Connection refused\n");
}

// A server that runs for months: after each round of conversations its
// threads come back to what they were before any, and its descriptors to
// what they were after the first round (the fact files stay open once
// read). Each value is waited for (at most 10 s) as the last closes finish.
// What `count` gives once it has stayed the same for half a second (at
// most 10 s): a server just started may not have all its threads yet, and
// the last connections' sockets may still be closing.
long Steady(const std::function<long()>& count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  long value = count();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline &&
         std::chrono::steady_clock::now() - since < std::chrono::milliseconds(500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long now = count();
    if (now != value) {
      value = now;
      since = std::chrono::steady_clock::now();
    }
  }
  return value;
}

TEST(ServeE2e, ThreadsAndDescriptorsComeBackAfterEveryRound) {
  Memory memory;
  auto server = StartServer(memory);
  const long idle_threads = Steady([&] { return ThreadsOf(server->pid()); });
  ASSERT_GT(idle_threads, 0);
  const auto settled = [&](long threads, long descriptors) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((ThreadsOf(server->pid()) != threads ||
            (descriptors >= 0 && DescriptorsOf(server->pid()) != descriptors)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  long idle_descriptors = -1;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> visitors;
    for (int i = 0; i < 8; ++i) {
      visitors.emplace_back([&server, i] {
        Visitor visitor(*server);
        const std::string name = "user" + std::to_string(i);
        ASSERT_TRUE(visitor.Name(name));
        ASSERT_TRUE(visitor.Type("USER" + std::to_string(i) + "> ", 1, "my cat is small"));
        ASSERT_TRUE(visitor.Type("USER" + std::to_string(i) + "> ", 2, "bye"));
        EXPECT_EQ(visitor.WaitForClose(), 1000);
      });
    }
    for (std::thread& visitor : visitors) visitor.join();
    settled(idle_threads, idle_descriptors);
    EXPECT_EQ(ThreadsOf(server->pid()), idle_threads) << "round " << round;
    if (round == 0) idle_descriptors = Steady([&] { return DescriptorsOf(server->pid()); });
    EXPECT_EQ(DescriptorsOf(server->pid()), idle_descriptors) << "round " << round;
  }
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  EXPECT_EQ(OperatorNotes(*server), "");
}

TEST(ServeE2e, TheCommandLine) {
  TempDir scratch;
  std::string out, err;
  EXPECT_EQ(RunToEnd(TAVIK_PROGRAM, {"serve", "--version"}, scratch.path(), &out), 0);
  EXPECT_EQ(out, "tavik serve " TAVIK_VERSION "\n");
  EXPECT_EQ(RunToEnd(TAVIK_PROGRAM, {"serve", "--max-conversations", "0"}, scratch.path(), &out,
                     &err),
            2);
  EXPECT_EQ(err,
            "tavik serve: --max-conversations needs a whole number from 1 to 10000, not '0'\n"
            "Try 'tavik serve --help'.\n");
  EXPECT_EQ(RunToEnd(TAVIK_PROGRAM, {"serve", "--max-http-connections", "100001"}, scratch.path(),
                     &out, &err),
            2);
  EXPECT_EQ(err,
            "tavik serve: --max-http-connections needs a whole number from 1 to 100000, not "
            "'100001'\n"
            "Try 'tavik serve --help'.\n");
  struct Refused {
    std::vector<std::string> words;
    std::string error;
  };
  const Refused refused[] = {
      {{"--max-conversations-per-address", "0"},
       "--max-conversations-per-address needs a whole number from 1 to 10000, not '0'"},
      {{"--max-http-connections-per-address", "x"},
       "--max-http-connections-per-address needs a whole number from 1 to 100000, not 'x'"},
      {{"--trusted-proxy", "localhost"},
       "--trusted-proxy needs an IP address, such as 127.0.0.1 or ::1, not 'localhost'"},
      {{"--trusted-proxy", "10.0.0.0/8"},
       "--trusted-proxy needs an IP address, such as 127.0.0.1 or ::1, not '10.0.0.0/8'"},
      {{"--store", "postgresql:///tavik", "--store-connections", "0"},
       "--store-connections needs a whole number from 1 to 1000, not '0'"},
      {{"--store-connections", "4"}, "--store-connections goes with --store"},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> words = {"serve"};
    words.insert(words.end(), r.words.begin(), r.words.end());
    EXPECT_EQ(RunToEnd(TAVIK_PROGRAM, words, scratch.path(), &out, &err), 2);
    EXPECT_EQ(err, "tavik serve: " + r.error + "\nTry 'tavik serve --help'.\n");
  }
  EXPECT_EQ(RunToEnd(TAVIK_PROGRAM, {"serve", "now"}, scratch.path(), &out, &err), 2);
  EXPECT_EQ(err, "tavik serve: unexpected argument 'now'\nTry 'tavik serve --help'.\n");
  EXPECT_EQ(RunToEnd(TAVIK_PROGRAM, {"serve", "--tls-cert", "cert.pem"}, scratch.path(), &out, &err),
            2);
  EXPECT_EQ(err, "tavik serve: --tls-cert and --tls-key go together\nTry 'tavik serve --help'.\n");

  // A tavik without tavik-serve beside it says so; nothing from PATH runs.
  const std::string alone = scratch.path() + "/tavik";
  WriteRawFile(scratch.path(), "tavik", FileText(TAVIK_PROGRAM));
  ASSERT_EQ(::chmod(alone.c_str(), 0755), 0);
  EXPECT_EQ(RunToEnd(alone, {"serve"}, scratch.path(), &out, &err), 1);
  EXPECT_EQ(err, "tavik: tavik serve needs the program tavik-serve beside tavik, and there is "
                 "none: " + scratch.path() + "/tavik-serve\n");

  // A data directory that another tavik holds.
  Memory memory;
  auto first = StartServer(memory);
  EXPECT_EQ(RunToEnd(TAVIK_SERVE_PROGRAM, {"-C", memory.dir.path(), "--listen", ":0"},
                     scratch.path(), &out, &err),
            1);
  EXPECT_EQ(err, "tavik serve: another tavik is using this directory\n");
  EXPECT_EQ(out, "");
  // A port in use: one line, status 1, and the other memory's transcript as
  // it was.
  Memory second;
  const std::string before = second.Read("TAVIK.TXT");
  EXPECT_EQ(RunToEnd(TAVIK_SERVE_PROGRAM, {"-C", second.dir.path(), "--listen", first->authority()},
                     scratch.path(), &out, &err),
            1);
  EXPECT_EQ(err, "tavik serve: cannot listen on " + first->authority() +
                     ": Address already in use\n");
  EXPECT_EQ(second.Read("TAVIK.TXT"), before);

  // A certificate that cannot be used: one line, status 1, before anyone
  // can connect.
  Memory third;
  WriteRawFile(scratch.path(), "cert.pem", "not a certificate\n");
  EXPECT_EQ(RunToEnd(TAVIK_SERVE_PROGRAM,
                     {"-C", third.dir.path(), "--listen", ":0", "--tls-cert",
                      scratch.path() + "/cert.pem", "--tls-key", scratch.path() + "/cert.pem"},
                     scratch.path(), &out, &err),
            1);
  EXPECT_TRUE(err.starts_with("tavik serve: cannot use the certificate " + scratch.path() +
                              "/cert.pem: "))
      << err;
  EXPECT_EQ(out, "");

  // IPv6 loopback, where the machine has it.
  Memory other;
  ServeProcess six(TAVIK_SERVE_PROGRAM, {"--listen", "[::1]:0", "-C", other.dir.path()},
                   other.scratch.path() + "/serve.err");
  if (six.first_line().empty()) {
    GTEST_SKIP() << "no IPv6 loopback here: " << six.Stderr();
  }
  EXPECT_TRUE(six.first_line().starts_with("Tavik is listening on http://[::1]:")) << six.first_line();
  EXPECT_EQ(six.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace tavik::testing
