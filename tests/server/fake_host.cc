/*
 * Each run writes what it sees to its own record in the host, found by index under the host's one
 * mutex, and each change wakes the waiting tests. Sinks are called without that mutex. Runs refer
 * back to the host, so none may be used after it is gone.
 */
#include "fake_host.h"

#include <string_view>

namespace tavik::server::testing {

class FakeHost::Run : public ConversationRun {
 public:
  Run(FakeHost& host, size_t index, std::shared_ptr<ConnectionSink> sink)
      : host_(host), index_(index), sink_(std::move(sink)) {}

  void TakeKeys(std::string_view bytes) override {
    host_.Update(index_, [&](Record& r) { r.keys += bytes; });
    sink_->SendOutput(bytes);
    if (bytes.find('\x1b') != std::string_view::npos) {
      // Closing comes before the flag, so a test that sees closed_on_esc knows the close was
      // already requested.
      sink_->Close(1000, "bye");
      host_.Update(index_, [](Record& r) { r.closed_on_esc = true; });
    }
  }
  void Resize(int columns, int rows) override {
    host_.Update(index_, [&](Record& r) { r.resizes.push_back({columns, rows}); });
  }
  void EndInput() override {
    if (!host_.Records()[index_].keys.empty()) sink_->SendOutput("bye\r\n");
    sink_->Close(1000, "input ended");
    host_.Update(index_, [](Record& r) { ++r.input_ended; });
  }
  void Flood(size_t total) {
    const std::string block(4096, 'x');
    size_t accepted = 0;
    bool refused = false;
    // Only whole blocks are sent: a total of 10000 takes three, 12288 bytes.
    while (accepted < total) {
      if (!sink_->SendOutput(block)) {
        refused = true;
        break;
      }
      accepted += block.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host_.Update(index_, [&](Record& r) {
      r.flood_refused = refused;
      r.flood_accepted = accepted;
    });
  }

 private:
  FakeHost& host_;
  const size_t index_;
  const std::shared_ptr<ConnectionSink> sink_;
};

FakeHost::~FakeHost() {
  // Flood threads reach the host through their run, so they must finish before its members go.
  for (std::thread& flood : floods_) flood.join();
}

std::shared_ptr<ConversationRun> FakeHost::StartRun(std::shared_ptr<ConnectionSink> sink,
                                                   const Visitor& visitor) {
  std::lock_guard lock(mutex_);
  // The index is the count before the new record is added, so the first run gets 0.
  auto run = std::make_shared<Run>(*this, records_.size(), std::move(sink));
  records_.emplace_back().visitor_key = visitor.key;
  runs_.push_back(run);
  if (flood_bytes_ > 0) floods_.emplace_back([run, total = flood_bytes_] { run->Flood(total); });
  changed_.notify_all();
  return run;
}

void FakeHost::StopAll() {
  std::vector<std::shared_ptr<Run>> runs;
  {
    std::lock_guard lock(mutex_);
    ++stop_all_calls_;
    runs = runs_;
  }
  // The mutex is released by now because EndInput locks it again through Records and Update.
  for (const auto& run : runs) run->EndInput();
}

template <class Change>
void FakeHost::Update(size_t index, Change change) {
  std::lock_guard lock(mutex_);
  change(records_[index]);
  changed_.notify_all();
}

bool FakeHost::WaitFor(const std::function<bool(const std::vector<Record>&)>& done) {
  std::unique_lock lock(mutex_);
  // The mutex is held while done runs, so calling Records from it would deadlock.
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(records_); });
}

std::vector<FakeHost::Record> FakeHost::Records() {
  std::lock_guard lock(mutex_);
  return records_;
}

int FakeHost::StopAllCalls() {
  std::lock_guard lock(mutex_);
  return stop_all_calls_;
}

}  // namespace tavik::server::testing
