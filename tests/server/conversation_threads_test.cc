// The conversations of the server, against fake connections: each run is a
// run of the conversation program over its own console, ends with a close
// 1000, a data-file error closes only its own run with 1011, StopAll ends
// every run, finished threads are joined, a seed makes runs repeatable, and
// the one gate lets conversations in in the order they came.
#include "server/conversation_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_sink.h"
#include "memory/sha256.h"
#include "server/arrival_gate.h"
#include "store/file_memory.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::FakeSink;
using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteDataSet;

using ::tavik::testing::kNamePrompt;

// One run on a fake connection.
struct Visit {
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  std::shared_ptr<server::ConversationRun> run;

  explicit Visit(ConversationThreads& host, std::string key = "")
      : run(host.StartRun(sink, server::Visitor{std::move(key)})) {}

  // Sends `keys` once the output holds `prompt` `times` times; true when
  // `echo` then shows once more than before.
  bool Type(std::string_view prompt, size_t times, const std::string& keys,
            const std::string& echo) {
    if (!sink->WaitForText(prompt, times)) return false;
    const size_t echoes = FakeSink::Count(sink->Output(), echo);
    run->TakeKeys(keys);
    return sink->WaitFor(
        [&](const std::string& output) { return FakeSink::Count(output, echo) > echoes; });
  }
  bool Name(const std::string& name) { return Type(kNamePrompt, 1, name + "\r", name); }
  // Types `line` at the `turn`-th prompt of `user` (1 for the first).
  bool Say(std::string_view user, size_t turn, const std::string& line) {
    return Type(std::string(user) + "> ", turn, line + "\r", line);
  }
};

struct HostTest : ::testing::Test {
  HostTest() { WriteDataSet(dir.path()); }

  ConversationThreads::Options Options(uint64_t seed = 7) {
    return {DataDir(dir.path()), seed, nullptr, [this](std::string_view line) {
              std::lock_guard lock(mutex);
              reports.emplace_back(line);
            }};
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex);
    return reports;
  }
  std::string Read(std::string_view name) const { return ReadRawFile(dir.path(), name); }

  TempDir dir;
  std::mutex mutex;
  std::vector<std::string> reports;
};

TEST_F(HostTest, ARunIsTheProgramAsTheTerminalRunsItAndEndsWith1000) {
  ConversationThreads host(Options());
  Visit ann(host);
  ASSERT_TRUE(ann.Name("ann"));
  ASSERT_TRUE(ann.Say("ANN", 1, "bob is nice"));
  // "bye now" ends the conversation, not the run: a new one asks the name.
  ASSERT_TRUE(ann.Say("ANN", 2, "bye now"));
  ASSERT_TRUE(ann.sink->WaitForText(kNamePrompt, 2));
  ASSERT_TRUE(ann.Name("bob"));
  EXPECT_TRUE(ann.sink->WaitForShown("Ann told me that you are nice!"));
  ASSERT_TRUE(ann.Type("BOB> ", 1, "\x1b", "BYE"));  // Esc at the prompt ends the run
  EXPECT_EQ(ann.sink->WaitForClose(), 1000);

  const std::string& screen = ann.sink->Output();
  EXPECT_NE(screen.find("\x1b[2;25r"), std::string::npos) << "80 by 25 until a size comes";
  EXPECT_NE(screen.find("  TAVIK v2.11"), std::string::npos);
  const std::string transcript = Read("TAVIK.TXT");
  EXPECT_NE(transcript.find("[1] ***Talking to: Ann\r\n"), std::string::npos);
  EXPECT_NE(transcript.find("[1] ANN> bob is nice\r\n"), std::string::npos);
  EXPECT_NE(transcript.find("[1] BOB> BYE\r\n"), std::string::npos);
  EXPECT_EQ(Read("is3.TVK"), "Ann\r\n");
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

TEST_F(HostTest, ANameBelongsToTheVisitorWhoGaveItFirst) {
  const std::string ann_key(22, 'A'), bob_key(22, 'B');
  constexpr std::string_view kTaken = "Hey, that's somebody else's name!";
  {
    ConversationThreads host(Options());
    Visit ann(host, ann_key);
    ASSERT_TRUE(ann.Name("Ann"));
    ASSERT_TRUE(ann.Say("ANN", 1, "bye"));
    EXPECT_EQ(ann.sink->WaitForClose(), 1000);
    for (const std::string& key : {bob_key, std::string()}) {
      SCOPED_TRACE(key.empty() ? "a visitor without a key" : "another visitor");
      const std::string name = key.empty() ? "Dee" : "Cid";
      Visit other(host, key);
      ASSERT_TRUE(other.Name("ann"));
      EXPECT_TRUE(other.sink->WaitForShown(kTaken));
      ASSERT_TRUE(other.Type(kNamePrompt, 2, name + "\r", name));
      ASSERT_TRUE(other.Say(key.empty() ? "DEE" : "CID", 1, "bye"));
      EXPECT_EQ(other.sink->WaitForClose(), 1000);
    }
    Visit back(host, ann_key);
    ASSERT_TRUE(back.Name("ANN"));
    ASSERT_TRUE(back.Say("ANN", 1, "bye"));
    EXPECT_EQ(back.sink->WaitForClose(), 1000);
    EXPECT_EQ(FakeSink::Count(back.sink->Output(), kTaken), 0u);
  }
  // Bob claimed Cid; the keyless visitor claimed nothing.
  EXPECT_EQ(Read(".tavik-names"), Sha256Hex(ann_key) + " Ann\r\n" + Sha256Hex(bob_key) + " Cid\r\n");

  ConversationThreads::Options open = Options();
  open.open_names = true;
  ConversationThreads host(open);
  Visit bob(host, bob_key);
  ASSERT_TRUE(bob.Name("ann"));
  ASSERT_TRUE(bob.Say("ANN", 1, "bye"));
  EXPECT_EQ(bob.sink->WaitForClose(), 1000);
  EXPECT_EQ(FakeSink::Count(bob.sink->Output(), kTaken), 0u);
}

TEST_F(HostTest, AVisitThatEndsBeforeANameLeavesNoTrace) {
  const std::string settings = Read("pause.TVK");
  ConversationThreads host(Options());
  for (const bool refused_first : {false, true}) {
    Visit visit(host);
    if (refused_first) {
      ASSERT_TRUE(visit.Name("a b c"));
    }
    ASSERT_TRUE(visit.sink->WaitForText(kNamePrompt, refused_first ? 2 : 1));
    visit.run->EndInput();
    EXPECT_EQ(visit.sink->WaitForClose(), 1000);
  }
  EXPECT_EQ(Read("TAVIK.TXT"), "");
  EXPECT_EQ(Read("pause.TVK"), settings);
  EXPECT_EQ(Read("people.TVK"), "");
}

TEST_F(HostTest, EveryWayARunEndsClosesWith1000) {
  ConversationThreads host(Options());
  struct Case {
    const char* what;
    void (*end)(Visit&);
  };
  const Case cases[] = {
      {"Esc at the name prompt",
       [](Visit& v) { EXPECT_TRUE(v.Type(kNamePrompt, 1, "\x1b", "BYE")); }},
      {"bye", [](Visit& v) { ASSERT_TRUE(v.Name("eve")); EXPECT_TRUE(v.Say("EVE", 1, "bye")); }},
      {"the input's end at a prompt",
       [](Visit& v) {
         ASSERT_TRUE(v.Name("eve"));
         ASSERT_TRUE(v.sink->WaitForText("EVE> "));
         v.run->EndInput();
       }},
      {"the input's end at the name prompt",
       [](Visit& v) {
         ASSERT_TRUE(v.sink->WaitForText(kNamePrompt));
         v.run->EndInput();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visit visit(host);
    c.end(visit);
    EXPECT_EQ(visit.sink->WaitForClose(), 1000);
  }
  // A client that is gone: the network's sink refuses the output, and the
  // run ends by itself, without a key.
  auto gone = std::make_shared<FakeSink>(/*cap=*/100);
  host.StartRun(gone, {});
  EXPECT_EQ(gone->WaitForClose(), 1000);
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

TEST_F(HostTest, ADataFileErrorClosesOnlyItsRunWith1011AndIsReported) {
  ConversationThreads host(Options());
  Visit ann(host);
  ASSERT_TRUE(ann.Name("ann"));
  ASSERT_TRUE(ann.sink->WaitForText("ANN> "));
  const std::string is1 = Read("is1.TVK");
  ASSERT_EQ(::unlink((dir.path() + "/is1.TVK").c_str()), 0);
  ASSERT_TRUE(ann.Say("ANN", 1, "bob is nice"));
  EXPECT_EQ(ann.sink->WaitForClose(), 1011);
  const std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("tavik serve: conversation 1: error 2 on ")) << reports[0];
  EXPECT_NE(reports[0].find("is1.TVK"), std::string::npos) << reports[0];

  // The server goes on: the gate was left, the next visitor learns.
  testing::WriteRawFile(dir.path(), "is1.TVK", is1);
  Visit bob(host);
  ASSERT_TRUE(bob.Name("bob"));
  ASSERT_TRUE(bob.Say("BOB", 1, "ann is kind"));
  ASSERT_TRUE(bob.Say("BOB", 2, "bye"));
  EXPECT_EQ(bob.sink->WaitForClose(), 1000);
  EXPECT_EQ(Read("is3.TVK"), "Bob\r\n");
}

TEST_F(HostTest, AnUnreadableSettingsFileIsToldToTheOperatorNotOfferedToTheVisitor) {
  ASSERT_EQ(::unlink((dir.path() + "/pause.TVK").c_str()), 0);
  ConversationThreads host(Options());
  Visit eve(host);
  ASSERT_TRUE(eve.Name("eve"));
  // The default delay of 50 ms a character; the end of the input stops the
  // pacing, so the rest is typed at once.
  eve.run->EndInput();
  EXPECT_EQ(eve.sink->WaitForClose(), 1000);
  EXPECT_EQ(eve.sink->Output().find("(Y/N)"), std::string::npos);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].starts_with("tavik serve: conversation 1: pause.TVK cannot be read"))
      << Reports()[0];
  EXPECT_EQ(Read("pause.TVK"), "50\r\n1\r\n10\r\n15\r\n1\r\n");
}

TEST_F(HostTest, StopAllEndsEveryRunAndNoneStartsAfterIt) {
  ConversationThreads host(Options());
  std::vector<std::unique_ptr<Visit>> visits;
  for (const char* name : {"ann", "bob", ""}) {
    visits.push_back(std::make_unique<Visit>(host));
    if (*name != '\0') {
      ASSERT_TRUE(visits.back()->Name(name));
    }
  }
  ASSERT_TRUE(visits[2]->sink->WaitForText(kNamePrompt));
  host.StopAll();
  EXPECT_EQ(host.ThreadsKept(), 0u);
  for (const auto& visit : visits) EXPECT_EQ(visit->sink->WaitForClose(), 1000);

  Visit late(host);
  EXPECT_EQ(late.sink->WaitForClose(), 1001);
  EXPECT_EQ(host.ThreadsKept(), 0u);
  EXPECT_EQ(Read("is1.TVK"), "");
}

TEST_F(HostTest, FinishedRunsAreJoined) {
  ConversationThreads host(Options());
  for (int i = 0; i < 100; ++i) {
    Visit visit(host);
    visit.run->EndInput();
    ASSERT_EQ(visit.sink->WaitForClose(), 1000);
    // A run's thread is joined by the next start once it has finished; one
    // that has closed but not yet returned (a busy machine) is kept a while
    // longer. Never joined, 100 runs would keep 100.
    ASSERT_LE(host.ThreadsKept(), 8u) << "after " << i << " runs";
  }
}

TEST_F(HostTest, ASeedMakesTheRunsRepeatable) {
  std::string screens[2];
  for (std::string& screen : screens) {
    TempDir fresh;
    WriteDataSet(fresh.path());
    ConversationThreads host({DataDir(fresh.path()), 42, nullptr, {}});
    Visit visit(host);
    ASSERT_TRUE(visit.Name("ann"));
    ASSERT_TRUE(visit.Say("ANN", 1, "my dog is big"));
    ASSERT_TRUE(visit.Say("ANN", 2, "what is my dog"));
    ASSERT_TRUE(visit.Say("ANN", 3, "bye"));
    ASSERT_EQ(visit.sink->WaitForClose(), 1000);
    screen = visit.sink->Output();
  }
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_NE(ConversationThreads::SeedFor(42, 1), ConversationThreads::SeedFor(42, 2));
  EXPECT_NE(ConversationThreads::SeedFor(42, 1), ConversationThreads::SeedFor(43, 1));
}

// A store whose units note, in `seen`, the scratch directories that
// `scratch_parent` holds when each unit begins.
class ScratchWatch : public FileMemory {
 public:
  ScratchWatch(const DataDir& memory, std::string scratch_parent, std::set<std::string>& seen)
      : FileMemory(memory), scratch_parent_(std::move(scratch_parent)), seen_(seen) {}
  void BeginWork() override {
    for (const auto& entry : std::filesystem::directory_iterator(scratch_parent_)) {
      if (entry.is_directory()) seen_.insert(entry.path().filename().string());
    }
    FileMemory::BeginWork();
  }

 private:
  std::string scratch_parent_;
  std::set<std::string>& seen_;
};

// With stores of their own, conversations run without the gate, each on
// the store made for it, with a scratch directory of its own inside the
// server's (the time phrase of the transcript's header goes through it),
// removed at its end.
TEST_F(HostTest, ConversationsWithStoresOfTheirOwnPassNoGateAndEachHasItsOwnScratch) {
  TempDir scratch;
  struct Made {
    TempDir memory;
    std::set<std::string> seen;  // by the conversation's units
  };
  std::mutex made_mutex;
  std::vector<std::unique_ptr<Made>> made;
  ConversationThreads::Options options = Options();
  options.data = DataDir(scratch.path());
  auto shared = FileMemory::Following(DataDir(dir.path()));
  options.store = shared.get();
  options.conversation_store = [&]() -> std::unique_ptr<MemoryStore> {
    // Each conversation's memory in a directory of its own, so that they
    // may run at once.
    std::lock_guard lock(made_mutex);
    Made& one = *made.emplace_back(std::make_unique<Made>());
    WriteDataSet(one.memory.path());
    return std::make_unique<ScratchWatch>(DataDir(one.memory.path()), scratch.path(), one.seen);
  };
  {
    ConversationThreads host(std::move(options));
    Visit ann(host);
    Visit bob(host);
    ASSERT_TRUE(ann.Name("ann"));
    ASSERT_TRUE(bob.Name("bob"));
    ASSERT_TRUE(ann.Type("ANN> ", 1, "\x1b", "BYE"));
    ASSERT_TRUE(bob.Type("BOB> ", 1, "\x1b", "BYE"));
    EXPECT_EQ(ann.sink->WaitForClose(), 1000);
    EXPECT_EQ(bob.sink->WaitForClose(), 1000);
    EXPECT_EQ(host.TakeGateFigures().passes, 0u);
    EXPECT_TRUE(host.StoreReachable());
  }
  ASSERT_EQ(made.size(), 2u);
  std::set<std::string> all_seen;
  for (const auto& one : made) {
    EXPECT_FALSE(one->seen.empty()) << "a scratch directory in the server's";
    all_seen.insert(one->seen.begin(), one->seen.end());
    const std::string transcript = ReadRawFile(one->memory.path(), "TAVIK.TXT");
    EXPECT_NE(transcript.find("starting at"), std::string::npos) << transcript;
  }
  EXPECT_EQ(all_seen.size(), 2u) << "one scratch directory for each conversation";
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "scratch directories removed";
  EXPECT_EQ(Read("TAVIK.TXT"), "") << "the shared store is left to the health check";
}

TEST(ArrivalGate, LetsInOneAtATimeInTheOrderTheyCame) {
  ArrivalGate gate;
  gate.Enter();
  std::vector<int> order;
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      gate.Enter();
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      inside.fetch_sub(1);
      gate.Leave();
    });
    // The next one comes only once this one waits.
    while (gate.Waiting() != static_cast<uint64_t>(i) + 2) std::this_thread::yield();
  }
  gate.Leave();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(gate.Waiting(), 0u);
}

}  // namespace
}  // namespace tavik
