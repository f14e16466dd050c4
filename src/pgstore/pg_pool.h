#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pgstore/pg_memory.h"

namespace tavik {

// A pool of up to `size` connections (PgMemory) to one database, for a
// server whose conversations run their units of work at the same time, each
// on a connection of its own; the database orders them as it orders the
// units of different servers. Connections are opened as they are first
// needed, the first at once. Safe from any thread.
class PgPool {
 public:
  using Connect = std::function<std::unique_ptr<PgMemory>()>;

  // Opens the first connection with `connect` (StoreError when that
  // fails); size is at least 1.
  PgPool(size_t size, Connect connect);
  PgPool(const std::string& url, size_t size);
  PgPool(const PgPool&) = delete;
  PgPool& operator=(const PgPool&) = delete;

  // A free connection: one given back, else a new one while fewer than
  // `size` are open (StoreError when it cannot be opened), else the first
  // given back after waiting for it.
  std::unique_ptr<PgMemory> Take();
  // Take for a unit of work, its wait told to the observer (ObserveWaits).
  std::unique_ptr<PgMemory> TakeForUnit();
  // Gives a connection taken back, for the next Take.
  void Give(std::unique_ptr<PgMemory> memory) noexcept;

  size_t size() const { return size_; }
  // The connections opened so far (at most size()).
  size_t Opened();

  // Gets, for every TakeForUnit after this call, the seconds it waited for a
  // connection (0 when one was free); called outside the pool's lock, from
  // the taking thread. Set before the pool is shared.
  void ObserveWaits(std::function<void(double seconds)> observe) { observe_ = std::move(observe); }

 private:
  const size_t size_;
  const Connect connect_;
  std::mutex mutex_;
  std::condition_variable given_;
  std::vector<std::unique_ptr<PgMemory>> free_;  // guarded by mutex_
  size_t opened_ = 0;                            // guarded by mutex_
  std::function<void(double)> observe_;
};

// One conversation's memory on a pool: it takes a connection at the start of
// each unit of work and gives it back at its end, and forwards every call
// to the connection it holds. A call outside a unit takes a connection for
// that call alone. Used by one thread at a time (its conversation's), but
// Reachable, which holds nothing of its own, may be asked from any thread.
class PooledMemory : public MemoryStore {
 public:
  explicit PooledMemory(PgPool& pool) : pool_(pool) {}
  ~PooledMemory() override;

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

  void StartFacts() override;
  void KeepFactIndex() override;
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

  // Lines that go into the unit of the connection held when each is
  // written (a conversation's transcript outlives its units), or at once
  // outside a unit.
  std::unique_ptr<TranscriptLines> OpenTranscript() override;
  void WriteTranscriptLine(std::string_view line);

  // The connection held now (inside a unit), else null: for tests.
  PgMemory* held() { return held_.get(); }

 private:
  // Runs `call` on the connection held, or on one taken for it.
  template <typename Call>
  auto OnConnection(Call call);
  void GiveBack() noexcept;

  PgPool& pool_;
  std::unique_ptr<PgMemory> held_;
  int depth_ = 0;  // nested BeginWork calls, as PgMemory counts them
};

}  // namespace tavik
