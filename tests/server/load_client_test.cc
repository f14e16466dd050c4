// The load client's reading of a conversation, against the real network
// layer and a scripted host that writes what tavik's console writes: the
// name question, the prompt, an answer, or the BYE and goodbye of a
// conversation whose input ended. A turn the client counts as answered is
// one the server's conversation took, so a goodbye must never count.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "load_client.h"
#include "server/conversation_host.h"
#include "server/net/server.h"
#include "server_harness.h"

namespace tavik::server::testing {
namespace {

using load::Clock;

// One conversation for Bob. With `input_ended`, the prompt comes with BYE
// right behind it (the input ended while the client had not sent a line
// yet), and the goodbye is written once the test says so, or at once when a
// line comes (which the server would not take); else each line is answered.
class ScriptedHost : public ConversationHost {
 public:
  explicit ScriptedHost(bool input_ended) : input_ended_(input_ended) {}

  std::shared_ptr<ConversationRun> StartRun(std::shared_ptr<ConnectionSink> sink,
                                            const Visitor&) override {
    auto run = std::make_shared<Run>(*this, std::move(sink));
    std::lock_guard lock(mutex_);
    run_ = run;
    run->sink->SendOutput("\x1b[2J\x1b[1;1HWhat is your name?\r\n> ");
    return run;
  }
  void StopAll() override {}

  // Writes the goodbye of a conversation whose input ended, and closes.
  void SayGoodbye() {
    std::shared_ptr<Run> run;
    {
      std::lock_guard lock(mutex_);
      run = run_;
    }
    if (run) run->Goodbye();
  }

 private:
  struct Run : ConversationRun {
    Run(ScriptedHost& host_in, std::shared_ptr<ConnectionSink> sink_in)
        : host(host_in), sink(std::move(sink_in)) {}

    void TakeKeys(std::string_view bytes) override {
      for (const char c : bytes) {
        if (c != '\r') {
          line += c;
          continue;
        }
        if (!named) {
          named = true;
          sink->SendOutput(line + "\r\n\x1b[97mTAVIK> Hello, Bob.\r\n\x1b[93mBOB> " +
                           (host.input_ended_ ? "BYE\r\n\x1b[97m" : ""));
        } else if (host.input_ended_) {
          Goodbye();
        } else {
          sink->SendOutput(line + "\r\n\x1b[97mTAVIK> Tell me more.\r\n\x1b[93mBOB> ");
        }
        line.clear();
      }
    }
    void Resize(int, int) override {}
    void EndInput() override { Goodbye(); }

    void Goodbye() {
      std::lock_guard lock(mutex);
      if (said_goodbye) return;
      said_goodbye = true;
      sink->SendOutput("TAVIK> See you later, Bob.\r\n");
      sink->Close(1000, "the conversation ended");
    }

    ScriptedHost& host;
    const std::shared_ptr<ConnectionSink> sink;
    std::string line;
    bool named = false;
    std::mutex mutex;
    bool said_goodbye = false;
  };

  const bool input_ended_;
  std::mutex mutex_;
  std::shared_ptr<Run> run_;
};

struct Case {
  const char* name;
  bool input_ended;
  bool answered;  // the one turn the client may start
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LoadClientReading : public ::testing::TestWithParam<Case> {};

TEST_P(LoadClientReading, CountsOnlyAnswersToItsLines) {
  ScriptedHost host(GetParam().input_ended);
  WebServer server(TestOptions(), host);
  std::thread serving([&] { server.Run(); });

  load::LoadOptions options;
  options.port = server.Port();
  options.name = [](int) { return std::string("Bob"); };
  options.line = [](int, int) { return std::string("my dog is big"); };
  options.max_turns = 1;
  std::vector<load::ConnectionResult> results;
  {
    load::LoadRun run(options);
    ASSERT_TRUE(run.Connect(std::chrono::seconds(10)));
    run.Go();
    // Time for a line the client should not send to reach the host, which
    // then writes the goodbye at once.
    run.WaitUntil(Clock::now() + std::chrono::milliseconds(300));
    if (GetParam().input_ended) host.SayGoodbye();
    EXPECT_TRUE(run.WaitUntil(Clock::now() + std::chrono::seconds(10)));
    run.Close();
    results = run.Results();
  }
  server.Stop();
  serving.join();

  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].named);
  int answered = 0;
  for (const load::Turn& turn : results[0].turns) answered += turn.answered ? 1 : 0;
  EXPECT_EQ(answered, GetParam().answered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadClientReading,
    ::testing::Values(Case{"Answered", false, true},
                      // The BYE came with the prompt, before the client began
                      // its turns; the goodbye after it is no answer.
                      Case{"GoodbyeBeforeTheFirstLine", true, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::server::testing
