#pragma once

// The ConnectionSink of one conversation: the output a conversation thread
// queues for its WebSocket, and its request to close. Conversation threads
// call SendOutput and Close at any time; the connection's strand takes the
// queued bytes for writing. What is queued and not yet written is counted
// against the cap: a client that stops reading cannot make it grow past it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/conversation_host.h"

namespace tavik::server {

// The connection an Outbox wakes, from any thread: output or a close is
// waiting, or the pending output went over its cap.
class OutboxOwner {
 public:
  virtual ~OutboxOwner() = default;
  virtual void PostFlush() = 0;
  virtual void PostDrop() = 0;
};

class Outbox : public ConnectionSink {
 public:
  Outbox(std::weak_ptr<OutboxOwner> session, size_t max_pending);

  // Appends to the bytes waiting for the next write (all waiting bytes go out
  // as one binary message). False, and nothing queued, once the connection
  // closes or is gone; and when the bytes would take the pending output over
  // the cap: the connection is then dropped and its input ended.
  bool SendOutput(std::string_view bytes) override;
  // The close the conversation asks for, after the queued output; the first
  // request wins.
  void Close(uint16_t code, std::string_view reason) override;

  // Output is kept in chunks of at most this many bytes, so that what waits
  // costs what it holds (plus the unused end of one chunk), never a buffer
  // that doubled to take the last bytes.
  static constexpr size_t kChunkBytes = 16 * 1024;
  using Chunks = std::deque<std::string>;

  // The connection's side, on its strand.
  struct Work {
    Chunks bytes;           // to write now (one message), when not empty
    size_t size = 0;        // their bytes
    bool close = false;     // else: a close is due
    uint16_t close_code = 0;
    std::string close_reason;
  };
  // The bytes to write next, or else the close that is due, or nothing.
  Work TakeWork();
  // A write of `size` bytes taken by TakeWork has finished.
  void Written(size_t size);
  // A close the connection itself decides (a violation, the server's
  // shutdown, a full server): it replaces the conversation's request.
  void RequestClose(uint16_t code, std::string_view reason);
  // Whether a close is requested (by either side) or the outbox is dead.
  bool Closing() const;
  // No more output: the connection is gone. Frees what is queued.
  void Kill();

 private:
  enum class State { kOpen, kCloseRequested, kDead };
  void PostFlush();

  const std::weak_ptr<OutboxOwner> session_;
  const size_t max_pending_;
  mutable std::mutex mutex_;
  State state_ = State::kOpen;
  Chunks waiting_;         // not yet taken for a write
  size_t waiting_size_ = 0;
  size_t pending_ = 0;    // waiting plus taken and not yet written
  bool flush_posted_ = false;
  uint16_t close_code_ = 0;
  std::string close_reason_;
};

}  // namespace tavik::server
