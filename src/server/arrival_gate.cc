#include "server/arrival_gate.h"

#include <algorithm>
#include <chrono>
#include <utility>


namespace tavik {

ArrivalGate::ArrivalGate(const DataDir* data, server::ServerMetrics* metrics)
    : data_(data != nullptr && data->pending() != nullptr ? data : nullptr), metrics_(metrics) {}

void ArrivalGate::Enter() {
  const auto arrived = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  const uint64_t ahead = ticket - serving_;
  if (ahead > 0) {
    Waiter me;
    queue_.push_back(&me);
    me.wake.wait(lock, [&] { return serving_ == ticket; });
    // Tickets are served in the order they were drawn: this one is first.
    queue_.pop_front();
  }
  if (metrics_ != nullptr) {
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - arrived;
    metrics_->gate_wait_seconds.Observe(waited.count());
  }
  ++figures_.passes;
  figures_.ahead_total += ahead;
  figures_.most_ahead = std::max(figures_.most_ahead, ahead);
}

void ArrivalGate::PassOn() {
  ++serving_;
  if (!queue_.empty()) queue_.front()->wake.notify_one();
}

void ArrivalGate::CloseGroup(std::exception_ptr error, uint64_t told_here) {
  figures_.largest_group = std::max(figures_.largest_group, members_);
  if (metrics_ != nullptr && members_ > 0) {
    metrics_->commit_group_size.Observe(static_cast<double>(members_));
  }
  if (error && members_ > told_here) failed_[group_] = {error, members_ - told_here};
  members_ = 0;
  ++group_;
  committed_.notify_all();
}

void ArrivalGate::Leave() {
  std::unique_lock lock(mutex_);
  if (data_ == nullptr) return PassOn();
  // The gate is still held: the directory may be looked at. A commit made
  // inside some conversation's work, for an operation that needed its files
  // on the disk, made the writes before it durable, or lost them.
  storage_now_ = CommitFiguresOf(*data_);
  if (storage_now_.failures != failures_seen_) {
    failures_seen_ = storage_now_.failures;
    CloseGroup(LatestCommitFailure(*data_), 0);
  }
  if (!HasPendingWrites(*data_)) {
    if (members_ > 0) CloseGroup(nullptr, 0);
    return PassOn();
  }
  const uint64_t group = group_;
  ++members_;
  if (next_ticket_ - serving_ > 1 && members_ < kMostInGroup) {
    // One who comes later commits for this pass too.
    PassOn();
    committed_.wait(lock, [&] { return group_ > group; });
    const auto failed = failed_.find(group);
    if (failed == failed_.end()) return;
    const std::exception_ptr error = failed->second.error;
    if (--failed->second.untold == 0) failed_.erase(failed);
    std::rethrow_exception(error);
  }
  // The last of the group commits for all, holding the gate, while new
  // arrivals queue up for the next group.
  lock.unlock();
  std::exception_ptr error;
  try {
    CommitWrites(*data_);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  storage_now_ = CommitFiguresOf(*data_);
  failures_seen_ = storage_now_.failures;
  ++figures_.commits;
  // This pass is told here; the others of its group when they wake.
  CloseGroup(error, 1);
  PassOn();
  if (error) std::rethrow_exception(error);
}

uint64_t ArrivalGate::Waiting() {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

ArrivalGate::Figures ArrivalGate::TakeFigures() {
  std::lock_guard lock(mutex_);
  Figures taken = std::exchange(figures_, {});
  const CommitFigures& now = storage_now_;
  const CommitFigures& before = storage_taken_;
  taken.storage = {now.commits - before.commits, now.replacements - before.replacements,
                   now.coalesced - before.coalesced, now.appends_synced - before.appends_synced,
                   now.failures - before.failures};
  storage_taken_ = storage_now_;
  return taken;
}

}  // namespace tavik
