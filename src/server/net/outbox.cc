/*
 * Holds a connection's output between the threads that produce it and the strand that writes it,
 * with the changing state under one mutex. SendOutput queues bytes and posts one flush at most
 * until TakeWork runs; Written then gives their share of the cap back. The state only moves
 * forward, from open through close requested to dead, and nothing leaves dead.
 */
#include "server/net/outbox.h"

#include <utility>

#include "server/net/tty_session.h"

namespace tavik::server {

Outbox::Outbox(std::weak_ptr<TtySession> session, size_t max_pending)
    : session_(std::move(session)), max_pending_(max_pending) {}

bool Outbox::SendOutput(std::string_view bytes) {
  bool flush = false;
  bool over_cap = false;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kOpen) return false;
    // Subtracting from the cap cannot wrap while pending_ stays within it, as adding the sizes
    // could. With a cap of 100 and 90 pending, 10 bytes fit and 11 do not.
    if (bytes.size() <= max_pending_ - pending_) {
      waiting_.append(bytes);
      pending_ += bytes.size();
      flush = !flush_posted_;
      flush_posted_ = true;
    } else {
      over_cap = true;
      state_ = State::kDead;
      std::string().swap(waiting_);
    }
  }
  if (!flush && !over_cap) return true;  // a flush is on its way
  // The session is locked outside the mutex: if this is its last owner, its
  // destructor kills the outbox, which takes the mutex.
  if (const std::shared_ptr<TtySession> session = session_.lock()) {
    if (over_cap) {
      session->PostDrop();
    } else {
      session->PostFlush();
    }
  }
  return !over_cap;
}

void Outbox::Close(uint16_t code, std::string_view reason) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kOpen) return;
    state_ = State::kCloseRequested;
    close_code_ = code;
    close_reason_ = std::string(reason);
  }
  PostFlush();
}

void Outbox::PostFlush() {
  if (const std::shared_ptr<TtySession> session = session_.lock()) session->PostFlush();
}

Outbox::Work Outbox::TakeWork() {
  std::lock_guard lock(mutex_);
  // Cleared under the lock that also takes the bytes, so output queued afterwards posts a new
  // flush.
  flush_posted_ = false;
  Work work;
  if (state_ == State::kDead) return work;
  // Bytes go before a close, which a later call returns once nothing waits.
  if (!waiting_.empty()) {
    work.bytes.swap(waiting_);
    return work;
  }
  if (state_ == State::kCloseRequested) {
    work.close = true;
    work.close_code = close_code_;
    work.close_reason = close_reason_;
  }
  return work;
}

void Outbox::Written(size_t size) {
  std::lock_guard lock(mutex_);
  pending_ -= size;
}

void Outbox::RequestClose(uint16_t code, std::string_view reason) {
  std::lock_guard lock(mutex_);
  if (state_ == State::kDead) return;
  state_ = State::kCloseRequested;
  close_code_ = code;
  close_reason_ = std::string(reason);
}

bool Outbox::Closing() const {
  std::lock_guard lock(mutex_);
  return state_ != State::kOpen;
}

void Outbox::Kill() {
  std::lock_guard lock(mutex_);
  state_ = State::kDead;
  std::string().swap(waiting_);
}

}  // namespace tavik::server
