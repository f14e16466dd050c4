#pragma once

// What a server counts for its operator (--metrics-listen): counters and
// histograms updated from the network threads and the conversations' threads
// with relaxed atomics only (no lock on a turn's path), read whole when the
// metrics page is asked for. Shared by the network layer and the
// conversation side; includes nothing of Tavik.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik::server {

// Counts of observations at most each bound (cumulative when rendered), their
// number and their sum.
class Histogram {
 public:
  static constexpr size_t kMaxBounds = 16;
  explicit Histogram(std::span<const double> bounds);

  void Observe(double value);
  // Appends the histogram NAME in the text exposition format.
  void Render(std::string_view name, std::string_view help, std::string& out) const;

 private:
  size_t bound_count_;
  std::array<double, kMaxBounds> bounds_{};
  std::array<std::atomic<uint64_t>, kMaxBounds + 1> counts_{};  // the last: above every bound
  std::atomic<double> sum_{0};
};

// Why a connection or an upgrade was refused, as counted.
enum class RefusedFor { kOrigin, kFull, kPerAddress, kSize };
inline constexpr size_t kRefusalCount = 4;

// The close codes counted by name; any other lands in kOtherClose.
inline constexpr std::array<uint16_t, 9> kCountedCloses = {1000, 1001, 1002, 1006, 1007,
                                                           1008, 1009, 1011, 1013};

struct ServerMetrics {
  ServerMetrics();

  void Refused(RefusedFor reason) { refused[static_cast<size_t>(reason)].fetch_add(1, kRelaxed); }
  // A conversation's connection ended with `code` (1006: dropped without a
  // closing handshake).
  void Closed(uint16_t code);
  void Sent(uint64_t bytes) { bytes_sent.fetch_add(bytes, kRelaxed); }

  // What is read from outside the counters when the page is made.
  struct Readings {
    uint64_t syncs = 0;
    uint64_t transcript_bytes = 0;
  };
  // The whole page, text exposition format 0.0.4.
  std::string Render(const Readings& readings) const;

  static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
  std::atomic<int64_t> conversations_open{0};
  std::atomic<uint64_t> conversations_total{0};
  std::atomic<uint64_t> turns_total{0};
  std::atomic<uint64_t> bytes_sent{0};
  std::atomic<uint64_t> facts{0};  // as the last settled turn saw them
  // Units of memory work run again: after a concurrent unit (another
  // server's) changed what they read, and after the store was reconnected.
  std::atomic<uint64_t> units_run_again{0};
  std::atomic<uint64_t> units_reconnected{0};
  std::array<std::atomic<uint64_t>, kRefusalCount> refused{};
  std::array<std::atomic<uint64_t>, kCountedCloses.size() + 1> closes{};  // the last: others
  Histogram turn_seconds;       // Enter to the answer settled, the wait for the gate included
  Histogram gate_wait_seconds;  // arrival at the memory gate to entry
  Histogram commit_group_size;  // passes one group commit covered
};

}  // namespace tavik::server
