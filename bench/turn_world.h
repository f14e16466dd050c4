#pragma once

// A reference data directory in a fresh scratch folder and a driver State
// running turns in it with the bench fakes: the reference user, delay 0, the
// transcript open as in a conversation.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_fakes.h"
#include "driver/conversation.h"
#include "driver/state.h"
#include "driver/turn.h"
#include "memory/facts.h"
#include "reference_data.h"
#include "storage/data_files.h"
#include "storage/data_names.h"

namespace tavik::bench {

inline std::string ScratchRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Types the lines in a loop, one a turn.
class TurnWorld {
 public:
  TurnWorld(int facts, std::vector<std::string> lines)
      : console_(std::move(lines)),
        random_(kReferenceSeed),
        dir_(MakeDir()),
        state_(console_, clock_, pause_, random_, DataDir(dir_)) {
    WriteReferenceDataSet(dir_, facts);
    for (const ReferenceFile& file : ReferenceDataSet(facts)) {
      if (file.name.starts_with("is")) facts_.push_back(file);
    }
    state_.user_name = kReferenceUser;
    state_.typing_delay = 0;
    Settle();
    transcript_ = state_.store.OpenTranscript();
    conversation_.transcript = transcript_.get();
  }
  ~TurnWorld() {
    transcript_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void Turn() { RunTurn(state_, conversation_); }
  bool StartsOver() const { return console_.Next() == 0; }
  void RestoreFacts() {
    for (const ReferenceFile& file : facts_) {
      std::ofstream(dir_ + "/" + file.name, std::ios::binary | std::ios::trunc) << file.content;
    }
    Settle();
  }

 private:
  // As a run starts on files written a while ago: the fact files older
  // than a timestamp step, their index made (see StartFacts).
  void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    StartFacts(state_);
  }
  static std::string MakeDir() {
    std::string pattern = ScratchRoot() + "/tavik-turn-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return ScratchRoot() + "/tavik-turn-failed";
    return pattern;
  }

  LoopConsole console_;
  FixedClock clock_;
  NoPause pause_;
  SeededRandom random_;
  std::string dir_;
  State state_;
  Conversation conversation_;
  std::unique_ptr<TranscriptLines> transcript_;
  std::vector<ReferenceFile> facts_;
};

}  // namespace tavik::bench
