#pragma once

// A ConnectionSink for the tests of the conversation side: keeps what the
// conversation sends and how it closed, refuses output past a cap when told
// to, and lets a test wait (boundedly) for what it expects.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "server/conversation_host.h"
#include "vt_text.h"

namespace tavik::testing {

class FakeSink : public server::ConnectionSink {
 public:
  // SendOutput refuses (false) once the output would pass `cap` bytes.
  explicit FakeSink(size_t cap = SIZE_MAX) : cap_(cap) {}

  bool SendOutput(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    ++sends_;
    if (closed_ || output_.size() + bytes.size() > cap_) return false;
    output_.append(bytes);
    changed_.notify_all();
    return true;
  }
  void Close(uint16_t code, std::string_view) override {
    std::lock_guard lock(mutex_);
    if (!closed_) close_code_ = code;
    closed_ = true;
    ++closes_;
    changed_.notify_all();
  }

  // Waits at most 20 s until `done` holds for the output; false if not.
  bool WaitFor(const std::function<bool(const std::string& output)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(output_); });
  }
  // Waits until the output holds `text` `times` times, as bytes.
  bool WaitForText(std::string_view text, size_t times = 1) {
    return WaitFor([&](const std::string& output) { return Count(output, text) >= times; });
  }
  // Waits until what the output shows (VisibleText) holds `text` `times` times:
  // for text the typewriter types, typos and all.
  bool WaitForShown(std::string_view text, size_t times = 1) {
    return WaitFor([&](const std::string& output) { return Count(VisibleText(output), text) >= times; });
  }
  // Waits until the conversation closed the connection; its code, 0 if it
  // did not in time.
  uint16_t WaitForClose() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_; });
    return closed_ ? close_code_ : 0;
  }

  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  int Closes() {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  int Sends() {
    std::lock_guard lock(mutex_);
    return sends_;
  }

  static size_t Count(std::string_view text, std::string_view part) {
    return CountOf(text, part);
  }

 private:
  const size_t cap_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
  uint16_t close_code_ = 0;
  int closes_ = 0;
  int sends_ = 0;
};

}  // namespace tavik::testing
