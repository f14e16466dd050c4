#pragma once

// Small stand-ins for the platform services, for running turns inside a
// benchmark: a console that types the given lines in a loop and throws the
// output away, a fixed clock, a seeded random source and pauses that return
// at once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reference_data.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/pause.h"
#include "services/random.h"

namespace tavik::bench {

class LoopConsole : public Console {
 public:
  explicit LoopConsole(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The index of the line the next EditLine gives.
  size_t Next() const { return next_; }
  size_t BytesWritten() const { return written_; }

  void SetForeground(int) override {}
  void SetBackground(int) override {}
  void ClearScreen() override {}
  void WriteTitle(std::string_view title) override { written_ += title.size(); }
  void OpenTextWindow() override {}
  void ClearWindow() override {}
  void MoveCursor(int, int) override {}
  void Write(std::string_view text) override { written_ += text.size(); }
  void EndLine() override { ++written_; }
  bool OutputOpen() const override { return true; }
  Key FlushKeys() override { return Key::kNone; }
  Key LatestKey() const override { return Key::kOther; }
  EditedLine EditLine(size_t max_bytes) override {
    std::string text = lines_.empty() ? std::string() : lines_[next_];
    if (!lines_.empty()) next_ = (next_ + 1) % lines_.size();
    if (text.size() > max_bytes) text.resize(max_bytes);
    return {text, false};
  }
  std::string ReadOrdinaryLine() override { return ""; }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  size_t written_ = 0;
};

class FixedClock : public Clock {
 public:
  DateTime Now() override { return DateTime{2026, 12, 22, 2, 14, 5}; }
};

class SeededRandom : public Random {
 public:
  explicit SeededRandom(uint64_t seed) : draws_(seed) {}

 protected:
  int DrawBelow(int n) override { return draws_.Below(n); }

 private:
  SeededDraws draws_;
};

class NoPause : public Pause {
 public:
  void Wait(int) override {}
};

}  // namespace tavik::bench
