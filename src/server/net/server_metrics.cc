/*
 * Keeps the server's counters and histograms and renders them in the text exposition format.
 * Observe and Closed add to atomics without taking a lock, and ServerMetrics::Render later loads
 * each value on its own, so one output is not a snapshot across metrics. The sync count and the
 * transcript size are not kept here: the caller passes them in as Readings. Header writes the two
 * lines that introduce a metric, Simple adds a lone sample, and labelled metrics append their
 * samples by hand after one Header.
 */
#include "server/server_metrics.h"

#include <cstdio>

namespace tavik::server {
namespace {

// Bounds must ascend, since Observe stops at the first one that is not below the value.
constexpr double kSecondsBounds[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                     0.25,  0.5,    1,     2.5,  5,     10};
constexpr double kGroupBounds[] = {1, 2, 4, 8, 16, 32, 64};

// Indexed like refused[], so the order here decides which count each reason labels.
constexpr std::string_view kRefusalNames[kRefusalCount] = {"origin", "full", "per_address",
                                                           "size"};

// 17 significant digits carry a double through text unchanged; the longest such result, with sign
// and exponent, still fits the 32 bytes.
std::string Number(double value, int digits = 17) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

void Header(std::string_view name, std::string_view type, std::string_view help, std::string& out) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Simple(std::string_view name, std::string_view type, std::string_view help, uint64_t value,
            std::string& out) {
  Header(name, type, help, out);
  out.append(name).append(" ").append(std::to_string(value)).append("\n");
}

}  // namespace

// Bounds past kMaxBounds are dropped; values above the last one kept then count only under +Inf.
Histogram::Histogram(std::span<const double> bounds)
    : bound_count_(bounds.size() < kMaxBounds ? bounds.size() : kMaxBounds) {
  for (size_t i = 0; i < bound_count_; ++i) bounds_[i] = bounds[i];
}

// Each value adds to one bucket only. With kSecondsBounds, 0.003 passes 0.001 and 0.0025 and lands
// at index 2 (0.005); a value equal to a bound stays in that bound's bucket, as "le" demands.
// Above every bound, i ends at bound_count_, the +Inf slot.
void Histogram::Observe(double value) {
  size_t i = 0;
  while (i < bound_count_ && value > bounds_[i]) ++i;
  counts_[i].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

void Histogram::Render(std::string_view name, std::string_view help, std::string& out) const {
  Header(name, "histogram", help, out);
  // Buckets are stored apart but reported cumulatively: counts 2, 0, 1 come out as 2, 2, 3.
  // Reusing the total for _count keeps it equal to the +Inf bucket even while Observe runs; the
  // sum may be an observation ahead or behind.
  uint64_t total = 0;
  for (size_t i = 0; i <= bound_count_; ++i) {
    total += counts_[i].load(std::memory_order_relaxed);
    // Six digits keep labels short: 0.1 at 17 digits would read 0.10000000000000001.
    const std::string bound = i < bound_count_ ? Number(bounds_[i], 6) : "+Inf";
    out.append(name).append("_bucket{le=\"").append(bound).append("\"} ");
    out.append(std::to_string(total)).append("\n");
  }
  out.append(name).append("_sum ").append(Number(sum_.load(std::memory_order_relaxed))).append("\n");
  out.append(name).append("_count ").append(std::to_string(total)).append("\n");
}

ServerMetrics::ServerMetrics()
    : turn_seconds(kSecondsBounds), gate_wait_seconds(kSecondsBounds), commit_group_size(kGroupBounds) {}

// A code not in kCountedCloses leaves i at its size, the extra last slot that Render labels
// "other".
void ServerMetrics::Closed(uint16_t code) {
  size_t i = 0;
  while (i < kCountedCloses.size() && kCountedCloses[i] != code) ++i;
  closes[i].fetch_add(1, kRelaxed);
}

std::string ServerMetrics::Render(const Readings& readings) const {
  std::string out;
  // The gauge is signed; a negative reading is shown as 0, because the cast would turn -1 into
  // 18446744073709551615.
  const int64_t open = conversations_open.load(kRelaxed);
  Simple("tavik_conversations_open", "gauge", "Conversations open now.",
         open > 0 ? static_cast<uint64_t>(open) : 0, out);
  Simple("tavik_conversations_total", "counter", "Conversations started.",
         conversations_total.load(kRelaxed), out);
  Simple("tavik_turns_total", "counter", "Lines answered.", turns_total.load(kRelaxed), out);
  turn_seconds.Render("tavik_turn_seconds",
                      "Time from Enter to the answer settled and written, the wait for the memory "
                      "gate included.",
                      out);
  gate_wait_seconds.Render("tavik_gate_wait_seconds",
                           "Time from arrival at the memory gate to entry.", out);
  Simple("tavik_syncs_total", "counter", "Syncs of data files and the directory.", readings.syncs,
         out);
  commit_group_size.Render("tavik_commit_group_size",
                           "Passes through the memory gate one group commit covered.", out);
  Simple("tavik_sent_bytes_total", "counter", "Bytes written to clients (HTTP and WebSocket).",
         bytes_sent.load(kRelaxed), out);
  Header("tavik_refused_total", "counter", "Connections or upgrades refused, by reason.", out);
  for (size_t i = 0; i < kRefusalCount; ++i) {
    out.append("tavik_refused_total{reason=\"").append(kRefusalNames[i]).append("\"} ");
    out.append(std::to_string(refused[i].load(kRelaxed))).append("\n");
  }
  Header("tavik_closes_total", "counter",
         "Conversations' connections ended, by close code (1006: dropped without a close).", out);
  // Runs one past the listed codes to include the "other" slot.
  for (size_t i = 0; i <= kCountedCloses.size(); ++i) {
    const std::string code = i < kCountedCloses.size() ? std::to_string(kCountedCloses[i]) : "other";
    out.append("tavik_closes_total{code=\"").append(code).append("\"} ");
    out.append(std::to_string(closes[i].load(kRelaxed))).append("\n");
  }
  Simple("tavik_transcript_bytes", "gauge", "Size of the transcript, TAVIK.TXT.",
         readings.transcript_bytes, out);
  Simple("tavik_facts", "gauge", "Facts stored, as the last answered turn left them.",
         facts.load(kRelaxed), out);
  // Both reasons are samples of one metric, so the header is written once and the label tells them
  // apart.
  Header("tavik_units_run_again_total", "counter",
         "Units of memory work run again from their start, by reason (a concurrent unit "
         "changed what they read; the store's connection was lost and made again).",
         out);
  out.append("tavik_units_run_again_total{reason=\"conflict\"} ")
      .append(std::to_string(units_run_again.load(kRelaxed)))
      .append("\n");
  out.append("tavik_units_run_again_total{reason=\"reconnect\"} ")
      .append(std::to_string(units_reconnected.load(kRelaxed)))
      .append("\n");
  return out;
}

}  // namespace tavik::server
