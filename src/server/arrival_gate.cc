/*
 * Queues threads by ticket; Leave must wake every waiter, because a single wake-up could reach one
 * whose ticket is not yet served.
 */
#include "server/arrival_gate.h"

namespace tavik {

void ArrivalGate::Enter() {
  std::unique_lock lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  turn_changed_.wait(lock, [&] { return serving_ == ticket; });
}

void ArrivalGate::Leave() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  turn_changed_.notify_all();
}

uint64_t ArrivalGate::Waiting() {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

}  // namespace tavik
