#pragma once

// Stand-ins for the platform services, so that a fuzz target can build the
// program's state without a terminal, and a small data directory.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "services/clock.h"
#include "services/console.h"
#include "services/pause.h"
#include "services/random.h"

namespace tavik::fuzzing {

class NullConsole : public Console {
 public:
  void SetForeground(int) override {}
  void SetBackground(int) override {}
  void ClearScreen() override {}
  void WriteTitle(std::string_view) override {}
  void OpenTextWindow() override {}
  void ClearWindow() override {}
  void MoveCursor(int, int) override {}
  void Write(std::string_view) override {}
  void EndLine() override {}
  bool OutputOpen() const override { return true; }
  Key FlushKeys() override { return Key::kNone; }
  Key LatestKey() const override { return Key::kNone; }
  EditedLine EditLine(size_t) override { return EditedLine{}; }
  std::string ReadOrdinaryLine() override { return std::string(); }
};

class FixedClock : public Clock {
 public:
  DateTime Now() override { return DateTime{2026, 12, 22, 2, 14, 5}; }
};

class NoPause : public Pause {
 public:
  void Wait(int) override {}
};

// A small linear congruential generator: the same draws for the same input.
class LcgRandom : public Random {
 protected:
  int DrawBelow(int n) override {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<uint64_t>(n));
  }

 private:
  uint64_t state_ = 1;
};

// A fresh directory under $TMPDIR (or /tmp), for the whole fuzzing run.
inline std::string MakeFuzzDir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tavik-fuzz.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    abort();
  }
  return pattern;
}

inline void WriteFileOrDie(const std::string& path, std::string_view content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    abort();
  }
}

// Stops the fuzzer with a crash it reports, naming the broken promise.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}

}  // namespace tavik::fuzzing
