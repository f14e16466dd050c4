#pragma once

// A ConversationHost for the network tests. Each run echoes the keys it is
// given back as output, closes with 1000 on an Esc key, and on EndInput
// closes with 1000, as a conversation ending would, after a last "bye" when
// it was given keys. With
// `flood_bytes`, a run starts a thread that queues that much output in 4 KiB
// blocks, one a millisecond, or until SendOutput refuses it.
// Everything a run sees is recorded for the tests to wait on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/net/client_message.h"
#include "server/conversation_host.h"

namespace tavik::server::testing {

class FakeHost : public ConversationHost {
 public:
  struct Record {
    std::string visitor_key;  // what the upgrade's cookie carried
    std::string keys;
    std::vector<TerminalSize> resizes;
    int input_ended = 0;
    bool closed_on_esc = false;  // the run asked for its close after an Esc key
    bool flood_refused = false;  // SendOutput returned false to the flood
    size_t flood_accepted = 0;   // bytes SendOutput took from the flood
  };

  explicit FakeHost(size_t flood_bytes = 0) : flood_bytes_(flood_bytes) {}
  ~FakeHost() override;

  std::shared_ptr<ConversationRun> StartRun(std::shared_ptr<ConnectionSink> sink,
                                            const Visitor& visitor) override;
  void StopAll() override;

  // Waits (at most 10 s) until `done` holds for the records; false if not.
  bool WaitFor(const std::function<bool(const std::vector<Record>&)>& done);
  std::vector<Record> Records();
  int StopAllCalls();

 private:
  class Run;
  friend class Run;
  template <class Change>
  void Update(size_t index, Change change);

  const size_t flood_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> records_;
  std::vector<std::shared_ptr<Run>> runs_;
  std::vector<std::thread> floods_;
  int stop_all_calls_ = 0;
};

}  // namespace tavik::server::testing
