/*
 * Carries keys and size changes from the network's threads to the conversation's thread, and
 * output the other way to the sink. One mutex guards the key queue and the flags; each network
 * call changes them under it, then signals the one condition variable on which the waits sleep.
 * Send marks how much of the queue is older than its output, and Read with a zero timeout goes by
 * that mark.
 */
#include "server/web_link.h"

#include <utility>

namespace tavik {

WebLink::WebLink(std::shared_ptr<server::ConnectionSink> sink) : sink_(std::move(sink)) {}

void WebLink::TakeKeys(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    // The min keeps the unsigned subtraction from wrapping. With 16380 bytes waiting the room is
    // 4, so a 10-byte chunk loses its last 6.
    const size_t room = kMaxWaitingKeys - std::min(keys_.size(), kMaxWaitingKeys);
    keys_.append(bytes.substr(0, room));
  }
  changed_.notify_all();
}

void WebLink::Resize(int columns, int rows) {
  {
    std::lock_guard lock(mutex_);
    size_told_ = true;
    const TerminalSize size{columns, rows};
    // An unchanged size raises no notice, but WaitForSize may be waiting for size_told_ and must
    // still be signalled.
    if (size == size_) {
      changed_.notify_all();
      return;
    }
    size_ = size;
    resized_ = true;
    woken_ = true;
  }
  changed_.notify_all();
}

void WebLink::EndInput() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool WebLink::WaitForSize(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return size_told_ || !keys_.empty() || ended_; });
  return size_told_;
}

bool WebLink::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_until(lock, deadline, [&] { return ended_; });
}

TerminalLink::SendResult WebLink::Send(std::string_view bytes) {
  if (!output_closed_) {
    {
      std::lock_guard lock(mutex_);
      // Marked before the output leaves: a key that arrives during SendOutput already counts as
      // newer.
      older_keys_ = keys_.size();
    }
    if (!sink_->SendOutput(bytes)) output_closed_ = true;
  }
  return output_closed_ ? SendResult::kClosed : SendResult::kSent;
}

TerminalLink::ReadResult WebLink::Read(std::string& bytes, int timeout_ms) {
  std::unique_lock lock(mutex_);
  if (timeout_ms == 0) {
    if (older_keys_ > 0) {
      bytes.append(keys_, 0, older_keys_);
      keys_.erase(0, std::exchange(older_keys_, 0));
      return ReadResult::kData;
    }
    if (std::exchange(woken_, false)) return ReadResult::kWoken;
    // Newer keys still in the queue give kTimeout here even after the input ended, so that a later
    // waiting Read gets them before kEnded.
    return ended_ && keys_.empty() ? ReadResult::kEnded : ReadResult::kTimeout;
  }
  const auto ready = [&] { return !keys_.empty() || woken_ || ended_; };
  if (timeout_ms < 0) {
    changed_.wait(lock, ready);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return ReadResult::kTimeout;
  }
  if (!keys_.empty()) {
    bytes.append(keys_);
    keys_.clear();
    older_keys_ = 0;
    return ReadResult::kData;
  }
  if (std::exchange(woken_, false)) return ReadResult::kWoken;
  return ReadResult::kEnded;
}

TerminalSize WebLink::Size() {
  std::lock_guard lock(mutex_);
  return size_;
}

TerminalLink::Notices WebLink::TakeNotices() {
  std::lock_guard lock(mutex_);
  Notices notices;
  notices.resized = std::exchange(resized_, false);
  // The notice is being taken now; left set, woken_ would end the next waiting Read for nothing.
  woken_ = false;
  return notices;
}

}  // namespace tavik
