// A turn whose unit loses to a concurrent one is run again from the line as
// it was read: the store ends up holding both units' learning, and the
// turn's transcript lines once.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/conversation.h"
#include "driver/turn.h"
#include "pgstore/pg_memory.h"
#include "pgstore/store_transfer.h"
#include "support/fakes.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

using ::tavik::testing::FakeClock;
using ::tavik::testing::FakeConsole;
using ::tavik::testing::FakePause;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteDataSet;

// Always the first choice: a run again draws what the first run drew.
class FirstChoice : public Random {
 protected:
  int DrawBelow(int) override { return 0; }
};

// A PgMemory whose chosen unit meets, just before it commits, a unit of
// another server that teaches the learned replies a pair of its own.
class Interfered : public MemoryStore {
 public:
  Interfered(PgMemory& inner, PgMemory& other) : inner_(inner), other_(other) {}

  int ends = 0;              // EndWork calls
  int interfere_at_end = 0;  // the EndWork (counted from 1) that meets the other unit

  void BeginWork() override { inner_.BeginWork(); }
  void EndWork() override {
    if (++ends == interfere_at_end) {
      other_.BeginWork();
      other_.Keep(SmallMemory::kLearnedReplies, {"Hello there", "Hi"});
      other_.EndWork();
    }
    inner_.EndWork();
  }
  void AbandonWork() noexcept override { inner_.AbandonWork(); }
  std::vector<std::string> Recall(SmallMemory m, size_t max_bytes, ReadStyle style,
                                  size_t max_lines) override {
    return inner_.Recall(m, max_bytes, style, max_lines);
  }
  std::shared_ptr<const CachedFile> Contents(SmallMemory m, size_t max_bytes) override {
    return inner_.Contents(m, max_bytes);
  }
  std::unique_ptr<LineReader> Read(SmallMemory m) override { return inner_.Read(m); }
  void Keep(SmallMemory m, const std::vector<std::string>& lines) override {
    inner_.Keep(m, lines);
  }
  void StartFacts() override { inner_.StartFacts(); }
  void KeepFactIndex() override { inner_.KeepFactIndex(); }
  void TellFact(const std::array<std::string, 3>& parts) override { inner_.TellFact(parts); }
  void ForgetFacts(std::string_view s, std::string_view p) override { inner_.ForgetFacts(s, p); }
  uint64_t FactCount() override { return inner_.FactCount(); }
  int32_t CountFactsAbout(FactPart side, std::string_view key) override {
    return inner_.CountFactsAbout(side, key);
  }
  uint32_t NthFactAbout(FactPart side, std::string_view key, int32_t n) override {
    return inner_.NthFactAbout(side, key, n);
  }
  std::string FactText(FactPart part, uint32_t number, size_t max_bytes) override {
    return inner_.FactText(part, number, max_bytes);
  }
  std::vector<Word20> OtherSideKeys(FactPart side, std::string_view key) override {
    return inner_.OtherSideKeys(side, key);
  }
  std::vector<uint32_t> FactsWith(FactPart part, std::string_view key) override {
    return inner_.FactsWith(part, key);
  }
  void ForgetTogether(
      const std::vector<uint32_t>& facts,
      const std::vector<std::pair<SmallMemory, std::vector<std::string>>>& memories) override {
    inner_.ForgetTogether(facts, memories);
  }
  std::unique_ptr<TranscriptLines> OpenTranscript() override { return inner_.OpenTranscript(); }

 private:
  PgMemory& inner_;
  PgMemory& other_;
};

TEST(TurnRerun, ALostUnitRunsAgainAndKeepsBothLearningsAndOneTranscript) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  {
    TempDir initial;
    WriteDataSet(initial.path());
    PgConnection connection(url);
    ImportStore(DataDir(initial.path()), connection);
  }
  PgMemory inner(url);
  PgMemory other(url);
  Interfered store(inner, other);

  FakeConsole console;
  FakeClock clock;
  FakePause pause;
  FirstChoice random;
  TempDir scratch;
  State state(console, clock, pause, random, DataDir(scratch.path()), &store);
  state.user_name = "Ann";
  state.typing_delay = 0;
  Conversation conversation;
  // Tavik's last answer, short enough to learn the reply to.
  conversation.reply = "How are you?";
  store.BeginWork();
  const std::unique_ptr<TranscriptLines> transcript = store.OpenTranscript();
  store.EndWork();
  conversation.transcript = transcript.get();

  store.interfere_at_end = store.ends + 1;
  console.QueueLine("fine thanks");
  RunTurn(state, conversation);

  EXPECT_EQ(store.ends, 3) << "the turn's unit ran twice";
  EXPECT_NE(conversation.reply, kNoResponse);
  // Learning the reply capitalised the line once, as a single run does.
  EXPECT_EQ(conversation.user_line, "Fine thanks");
  EXPECT_EQ(inner.Recall(SmallMemory::kLearnedReplies, 80, ReadStyle::kTestFirst, kAllLines),
            (std::vector<std::string>{"Hello there", "Hi", "How are you?", "Fine thanks"}));
  PgConnection reader(url);
  const PgResult lines = reader.Run("SELECT line FROM transcript ORDER BY id");
  std::vector<std::string> transcript_lines;
  for (int row = 0; row < lines.rows(); ++row) transcript_lines.emplace_back(lines.Value(row, 0));
  ASSERT_EQ(transcript_lines.size(), 2u);
  EXPECT_EQ(transcript_lines[0], "ANN> Fine thanks");
  EXPECT_EQ(transcript_lines[1].rfind("TAVIK> ", 0), 0u) << transcript_lines[1];
}

}  // namespace
}  // namespace tavik
