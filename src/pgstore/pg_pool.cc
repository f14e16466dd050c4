/*
 * Hands out a bounded number of PgMemory connections to threads and lends one to each conversation
 * for the length of a unit of work. PooledMemory keeps the connection in held_ between the
 * outermost BeginWork and the matching EndWork or AbandonWork, and OnConnection sends calls there,
 * or to one borrowed for a single call. The free list and the count of opened connections change
 * only under the pool's mutex, while connecting happens outside it.
 */
#include "pgstore/pg_pool.h"

#include <utility>

#include "pgstore/transcript_into.h"

namespace tavik {

PgPool::PgPool(size_t size, Connect connect)
    : size_(size < 1 ? 1 : size), connect_(std::move(connect)) {
  free_.push_back(connect_());
  opened_ = 1;
}

// The lambda holds its own copy of url, since Take may open further connections long after the
// caller's string is gone.
PgPool::PgPool(const std::string& url, size_t size)
    : PgPool(size, [url] { return std::make_unique<PgMemory>(url); }) {}

// The measured time includes opening a new connection as well as waiting for one. When Take
// throws, the observer is told nothing.
std::unique_ptr<PgMemory> PgPool::TakeForUnit() {
  if (!observe_) return Take();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<PgMemory> memory = Take();
  observe_(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return memory;
}

std::unique_ptr<PgMemory> PgPool::Take() {
  std::unique_lock lock(mutex_);
  if (free_.empty() && opened_ < size_) {
    // With size_ 2 and one open, two threads that find free_ empty cannot both connect: the first
    // raises opened_ to 2, so the second waits.
    ++opened_;  // reserved while it is opened, outside the lock
    lock.unlock();
    try {
      return connect_();
    } catch (...) {
      lock.lock();
      --opened_;
      // The place given up may be what a waiting thread needs; without this wake-up it could sleep
      // on although there is room to open a connection.
      given_.notify_one();
      throw;
    }
  }
  if (free_.empty()) {
    given_.wait(lock, [&] { return !free_.empty() || opened_ < size_; });
    if (free_.empty()) {
      // The mutex is not recursive, so it must be released before Take locks it again. Another
      // thread may have used the room by then, in which case the new call waits again.
      lock.unlock();
      return Take();  // one that failed to open left room for another
    }
  }
  // The connection given back last goes out first.
  std::unique_ptr<PgMemory> memory = std::move(free_.back());
  free_.pop_back();
  return memory;
}

// A lost connection goes back on the list like any other and keeps its place in opened_; PgMemory
// connects again at its next BeginWork.
void PgPool::Give(std::unique_ptr<PgMemory> memory) noexcept {
  if (memory == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(memory));
  }
  given_.notify_one();
}

size_t PgPool::Opened() {
  std::lock_guard lock(mutex_);
  return opened_;
}

// ---- PooledMemory

PooledMemory::~PooledMemory() {
  // A conversation destroyed in the middle of a unit drops that unit and returns its connection,
  // which would otherwise be missing from the pool.
  AbandonWork();
}

// Moving held_ out leaves it null, which is how the other methods know that no unit is open.
void PooledMemory::GiveBack() noexcept {
  depth_ = 0;
  pool_.Give(std::move(held_));
}

template <typename Call>
auto PooledMemory::OnConnection(Call call) {
  // Inside a unit the call must use the held connection, because only that one sees the unit's
  // uncommitted changes.
  if (held_ != nullptr) return call(*held_);
  // A connection for this call alone; PgMemory makes the call its own
  // transaction.
  struct Lease {
    PgPool& pool;
    std::unique_ptr<PgMemory> memory;
    // The destructor returns the connection after the call's result is made, and also when the
    // call throws.
    ~Lease() { pool.Give(std::move(memory)); }
  } lease{pool_, pool_.Take()};
  return call(*lease.memory);
}

bool PooledMemory::Reachable() noexcept {
  if (held_ != nullptr) return true;
  try {
    // Take may block here while every connection is in use. It is not TakeForUnit, so this wait is
    // not reported to the observer.
    std::unique_ptr<PgMemory> memory = pool_.Take();
    const bool reachable = memory->Reachable();
    pool_.Give(std::move(memory));
    return reachable;
  } catch (...) {
    return false;  // no connection could be opened
  }
}

void PooledMemory::BeginWork() {
  if (held_ == nullptr) held_ = pool_.TakeForUnit();
  try {
    held_->BeginWork();
  } catch (...) {
    // Only the outermost BeginWork reaches the database; failing, it has
    // abandoned the unit.
    GiveBack();
    throw;
  }
  // Counted only once the call has succeeded. Two BeginWork calls bring depth_ to 2; the first
  // EndWork lowers it to 1 and keeps the connection, the second reaches 0 and gives it back.
  ++depth_;
}

void PooledMemory::EndWork() {
  if (held_ == nullptr) return;
  if (--depth_ > 0) {
    held_->EndWork();
    return;
  }
  try {
    held_->EndWork();
  } catch (...) {
    // A unit that must run again also loses its connection here, so its next BeginWork takes
    // whichever one the pool hands out.
    GiveBack();
    throw;
  }
  GiveBack();
}

// Ends the whole nest whatever its depth; an EndWork still to come from an outer level finds held_
// null and does nothing.
void PooledMemory::AbandonWork() noexcept {
  if (held_ == nullptr) return;
  held_->AbandonWork();
  GiveBack();
}

std::vector<std::string> PooledMemory::Recall(SmallMemory memory, size_t max_bytes, ReadStyle style,
                                              size_t max_lines) {
  return OnConnection([&](PgMemory& m) { return m.Recall(memory, max_bytes, style, max_lines); });
}

std::shared_ptr<const CachedFile> PooledMemory::Contents(SmallMemory memory, size_t max_bytes) {
  return OnConnection([&](PgMemory& m) { return m.Contents(memory, max_bytes); });
}

std::unique_ptr<LineReader> PooledMemory::Read(SmallMemory memory) {
  return OnConnection([&](PgMemory& m) { return m.Read(memory); });
}

void PooledMemory::Keep(SmallMemory memory, const std::vector<std::string>& lines) {
  OnConnection([&](PgMemory& m) { m.Keep(memory, lines); });
}

void PooledMemory::StartFacts() {
  OnConnection([](PgMemory& m) { m.StartFacts(); });
}

void PooledMemory::KeepFactIndex() {
  OnConnection([](PgMemory& m) { m.KeepFactIndex(); });
}

void PooledMemory::TellFact(const std::array<std::string, 3>& parts) {
  OnConnection([&](PgMemory& m) { m.TellFact(parts); });
}

void PooledMemory::ForgetFacts(std::string_view subject, std::string_view predicate) {
  OnConnection([&](PgMemory& m) { m.ForgetFacts(subject, predicate); });
}

uint64_t PooledMemory::FactCount() {
  return OnConnection([](PgMemory& m) { return m.FactCount(); });
}

int32_t PooledMemory::CountFactsAbout(FactPart side, std::string_view key) {
  return OnConnection([&](PgMemory& m) { return m.CountFactsAbout(side, key); });
}

// Outside a unit, a count from CountFactsAbout and this look-up are separate transactions, so n
// may be out of date by the time it is used.
uint32_t PooledMemory::NthFactAbout(FactPart side, std::string_view key, int32_t n) {
  return OnConnection([&](PgMemory& m) { return m.NthFactAbout(side, key, n); });
}

std::string PooledMemory::FactText(FactPart part, uint32_t number, size_t max_bytes) {
  return OnConnection([&](PgMemory& m) { return m.FactText(part, number, max_bytes); });
}

std::vector<Word20> PooledMemory::OtherSideKeys(FactPart side, std::string_view key) {
  return OnConnection([&](PgMemory& m) { return m.OtherSideKeys(side, key); });
}

std::vector<uint32_t> PooledMemory::FactsWith(FactPart part, std::string_view key) {
  return OnConnection([&](PgMemory& m) { return m.FactsWith(part, key); });
}

// Both lists travel in one call, so even outside a unit they share one transaction.
void PooledMemory::ForgetTogether(
    const std::vector<uint32_t>& facts,
    const std::vector<std::pair<SmallMemory, std::vector<std::string>>>& memories) {
  OnConnection([&](PgMemory& m) { m.ForgetTogether(facts, memories); });
}

// Each line goes to the unit the conversation holds when the line is
// written, not to the one open when the transcript was opened: a unit run
// again, or a later turn, may be on another connection.
std::unique_ptr<TranscriptLines> PooledMemory::OpenTranscript() {
  return std::make_unique<TranscriptInto<PooledMemory>>(*this);
}

void PooledMemory::WriteTranscriptLine(std::string_view line) {
  OnConnection([&](PgMemory& m) { m.WriteTranscriptLine(line); });
}

}  // namespace tavik
