/*
 * Turns timings into medians and percentiles and then into text, with NaN carrying "no samples"
 * from an empty list through to a printed dash.
 */
#pragma once

// The arithmetic of the whole-process benchmarks' figures: times between
// two instants, medians, nearest-rank percentiles, fixed-point text.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tavik::bench {

inline double MsSince(std::chrono::steady_clock::time_point start,
                      std::chrono::steady_clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in order.
inline double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest-rank percentile.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // 50 samples at p = 99 give 49.5, rounded up to rank 50, the largest.
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  // At p = 0 the rank would be 0 and the index below would wrap around.
  rank = std::clamp<size_t>(rank, 1, v.size());
  return v[rank - 1];
}

inline std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace tavik::bench
