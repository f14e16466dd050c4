#pragma once

// A terminal link for tests: key bytes come from a script, output is kept.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "services/terminal_link.h"

namespace tavik::testing {

class FakeLink : public TerminalLink {
 public:
  explicit FakeLink(TerminalSize size_in = {}) : size(size_in) {}

  // The input script, in order. Each Read takes the next step.
  void Type(std::string bytes) { script_.push_back({Step::kBytes, std::move(bytes), {}, {}}); }
  // A Read that waits in vain (the Esc rule's wait, a flush finding nothing).
  void Pause() { script_.push_back({Step::kPause, {}, {}, {}}); }
  // The screen takes a new size: the Read is woken with the notice.
  void Resize(TerminalSize size) { script_.push_back({Step::kResize, {}, size, {}}); }
  // Runs `action` when the script gets there (the Read is woken).
  void At(std::function<void()> action) {
    script_.push_back({Step::kAction, {}, {}, std::move(action)});
  }
  // The input ends once the script has run out (otherwise a Read that waits
  // without limit fails the test).
  bool end_after_script = true;

  // Every byte sent, and from which call on Send reports the reader gone.
  std::string output;
  bool closed = false;
  int sends_after_close = 0;
  TerminalSize size;
  // Run on every resize step, before the console hears of it (a screen model
  // reflows here).
  std::function<void(TerminalSize)> on_resize;

  SendResult Send(std::string_view bytes) override {
    if (closed) {
      ++sends_after_close;
      return SendResult::kClosed;
    }
    output.append(bytes);
    return SendResult::kSent;
  }

  ReadResult Read(std::string& bytes, int timeout_ms) override {
    if (script_.empty()) {
      if (timeout_ms >= 0 && !end_after_script) return ReadResult::kTimeout;
      return ReadResult::kEnded;
    }
    Step step = std::move(script_.front());
    script_.pop_front();
    switch (step.kind) {
      case Step::kBytes:
        bytes += step.bytes;
        return ReadResult::kData;
      case Step::kPause:
        return ReadResult::kTimeout;
      case Step::kResize:
        size = step.size;
        if (on_resize) on_resize(size);
        notices_.resized = true;
        return ReadResult::kWoken;
      case Step::kAction:
        step.action();
        return ReadResult::kWoken;
    }
    return ReadResult::kEnded;
  }

  TerminalSize Size() override { return size; }

  Notices TakeNotices() override { return std::exchange(notices_, {}); }
  void NoteRedraw() { notices_.redraw = true; }

  // What was sent since the last call.
  std::string Sent() { return std::exchange(output, {}); }

 private:
  struct Step {
    enum Kind { kBytes, kPause, kResize, kAction } kind;
    std::string bytes;
    TerminalSize size;
    std::function<void()> action;
  };
  std::deque<Step> script_;
  Notices notices_;
};

}  // namespace tavik::testing
