#pragma once

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pgstore/pg_connection.h"
#include "store/memory_store.h"

namespace tavik {

// The memory in a PostgreSQL database (the schema of migrations/), through
// one connection, used by one unit of work at a time. Several processes,
// each with its own PgMemory, may share one database.
//
// Isolation. A unit runs as one READ COMMITTED transaction, and its writes
// to the small memories are compare-and-set row writes. Every turn reads
// the learned replies and the blind responses whole and most turns change a
// line of them, so SERIALIZABLE over whole memories, or a row per memory,
// would make nearly every pair of concurrent turns conflict, and one lock
// for everyone would put every turn of every server in one line. Instead:
//
// - BeginWork starts the transaction and reads every line of the small
//   memories in the same round trip: the unit's picture of them. Recall and
//   Contents answer from the picture; Keep changes the picture at once, so
//   the unit's later reads see its changes, and writes nothing yet.
// - EndWork writes, for each memory kept, the difference by cell against
//   what the unit read: a changed line `UPDATE ... WHERE line = <as read>`,
//   a new one an insert that a row of that cell refuses, a removed one
//   `DELETE ... WHERE line = <as read>`. A statement that touches no row
//   means a concurrent unit changed that line first: the unit is rolled
//   back and StoreError(kRunAgain) thrown, nothing of it kept. Units that
//   change different lines of a memory both commit.
// - Entries that must be unique (a learned remark, a blind response, a
//   noun, a person, a claimed name) have a key, their first 20 bytes
//   upper-cased. When a unit's new content holds more lines of a key than
//   it read, it takes an advisory lock on (memory, key) and checks that the
//   database holds as many lines of that key as the unit read; more means
//   a concurrent unit taught the same entry: kRunAgain. (Counts, not "none":
//   a hand-edited memory may hold duplicates, which must not make every
//   turn conflict.)
// - Facts are written at once inside the transaction, so the unit's later
//   look-ups see them; the look-ups are queries on the key indexes.
// - The writes, the transcript's new lines and COMMIT go in one round trip.
//
// Outside a unit each call is its own transaction. The adjectives, which
// nothing but an import changes, are read once per connection.
//
// A call that finds the connection lost throws StoreError(kLost); the next
// BeginWork connects again (once; failing, StoreError(kFailed)).
class PgMemory : public MemoryStore {
 public:
  // Connects to `url` (StoreError when that fails) and requires the schema
  // this program knows.
  explicit PgMemory(const std::string& url);
  explicit PgMemory(std::unique_ptr<PgConnection> connection);
  ~PgMemory() override;

  PgConnection& connection() { return *connection_; }

  // Whether the database answers, connecting again when the connection was
  // lost. Never throws. Inside a unit, true without asking.
  bool Reachable() noexcept override;

  void BeginWork() override;
  void EndWork() override;
  void AbandonWork() noexcept override;

  std::vector<std::string> Recall(SmallMemory memory, size_t max_bytes, ReadStyle style,
                                  size_t max_lines = kAllLines) override;
  std::shared_ptr<const CachedFile> Contents(
      SmallMemory memory, size_t max_bytes = std::numeric_limits<size_t>::max()) override;
  std::unique_ptr<LineReader> Read(SmallMemory memory) override;
  void Keep(SmallMemory memory, const std::vector<std::string>& lines) override;

  void StartFacts() override {}
  void KeepFactIndex() override {}
  void TellFact(const std::array<std::string, 3>& parts) override;
  void ForgetFacts(std::string_view subject, std::string_view predicate) override;
  uint64_t FactCount() override;
  int32_t CountFactsAbout(FactPart side, std::string_view key) override;
  uint32_t NthFactAbout(FactPart side, std::string_view key, int32_t n) override;
  std::string FactText(FactPart part, uint32_t number, size_t max_bytes) override;
  std::vector<Word20> OtherSideKeys(FactPart side, std::string_view key) override;
  std::vector<uint32_t> FactsWith(FactPart part, std::string_view key) override;
  void ForgetTogether(const std::vector<uint32_t>& facts,
                      const std::vector<std::pair<SmallMemory, std::vector<std::string>>>& memories)
      override;

  std::unique_ptr<TranscriptLines> OpenTranscript() override;

  // For the transcript's lines: kept with the unit's other writes, or
  // written at once outside a unit.
  void WriteTranscriptLine(std::string_view line);

 private:
  // One line of a memory as the database holds it.
  struct StoredLine {
    int32_t cell;
    std::string bytes;               // with its line end
    std::optional<std::string> key;  // for the duplicate check
  };
  // A memory as the unit sees it.
  struct Picture {
    std::vector<StoredLine> read;     // as the unit read it, by cell
    std::vector<std::string> lines;   // now, each with its line end
    bool kept = false;                // changed by the unit
    std::shared_ptr<const CachedFile> content;
  };

  Picture& PictureOf(SmallMemory memory);
  void ReadPictures(const PgResult& rows, bool adjectives);
  // Runs `work` as a unit of its own unless one is open.
  template <typename Work>
  auto Alone(Work work);
  // The SQL that writes memory `memory`'s changes.
  void AppendWrites(int memory, std::string& sql);
  void DropUnit() noexcept;
  void Reconnect();

  std::unique_ptr<PgConnection> connection_;
  std::array<Picture, kSmallMemories> pictures_;
  bool adjectives_read_ = false;
  int depth_ = 0;  // nested BeginWork calls: only the outermost unit counts
  std::vector<std::string> transcript_;  // the unit's new transcript lines
};

}  // namespace tavik
