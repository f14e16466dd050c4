#include "server/net/outbox.h"

#include <algorithm>
#include <utility>


namespace tavik::server {

Outbox::Outbox(std::weak_ptr<OutboxOwner> session, size_t max_pending)
    : session_(std::move(session)), max_pending_(max_pending) {}

bool Outbox::SendOutput(std::string_view bytes) {
  bool flush = false;
  bool over_cap = false;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kOpen) return false;
    if (bytes.size() <= max_pending_ - pending_) {
      pending_ += bytes.size();
      waiting_size_ += bytes.size();
      while (!bytes.empty()) {
        if (waiting_.empty() || waiting_.back().size() == kChunkBytes) waiting_.emplace_back();
        std::string& chunk = waiting_.back();
        const size_t n = std::min(kChunkBytes - chunk.size(), bytes.size());
        // A chunk that must grow takes its whole size at once: small output
        // stays small, and no chunk is ever larger than kChunkBytes.
        // (A fresh string is reserved: a string's own reserve may double.)
        if (chunk.capacity() < chunk.size() + n && !chunk.empty()) {
          std::string whole;
          whole.reserve(kChunkBytes);
          whole.append(chunk);
          chunk.swap(whole);
        }
        chunk.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
      }
      flush = !flush_posted_;
      flush_posted_ = true;
    } else {
      over_cap = true;
      state_ = State::kDead;
      Chunks().swap(waiting_);
      waiting_size_ = 0;
    }
  }
  if (!flush && !over_cap) return true;  // a flush is on its way
  // The session is locked outside the mutex: if this is its last owner, its
  // destructor kills the outbox, which takes the mutex.
  if (const std::shared_ptr<OutboxOwner> session = session_.lock()) {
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
  if (const std::shared_ptr<OutboxOwner> session = session_.lock()) session->PostFlush();
}

Outbox::Work Outbox::TakeWork() {
  std::lock_guard lock(mutex_);
  flush_posted_ = false;
  Work work;
  if (state_ == State::kDead) return work;
  if (!waiting_.empty()) {
    work.bytes.swap(waiting_);
    work.size = std::exchange(waiting_size_, 0);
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
  Chunks().swap(waiting_);
  waiting_size_ = 0;
}

}  // namespace tavik::server
