// make_reference_data [--facts N] [--subjects N] [--seed S] [--lines FILE] DIR
//
// Writes the reference data set into DIR: 50 blind responses, 50 stimulus-
// response pairs, 49 nouns, 50 sentence frames, 11 people, the shipped
// adjective list, settings with delay 0 and the notice seen, an empty
// transcript and N facts (default 0); with --subjects, facts whose subjects
// go through that many subjects in turn ("the dog" and Zoe the first two,
// each with N / subjects facts). With --lines it also writes the 200
// reference lines to FILE. The same seed gives the same bytes.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "reference_data.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: make_reference_data [--facts N] [--subjects N] [--seed S] [--lines FILE] DIR\n";

bool ParseNumber(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  long long facts = 0;
  long long subjects = 0;
  long long seed = static_cast<long long>(tavik::bench::kReferenceSeed);
  std::string lines_file;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--facts" && has_value && ParseNumber(argv[i + 1], facts) && facts <= 10000000) {
      ++i;
    } else if (arg == "--subjects" && has_value && ParseNumber(argv[i + 1], subjects) &&
               subjects <= 100000) {
      ++i;
    } else if (arg == "--seed" && has_value && ParseNumber(argv[i + 1], seed)) {
      ++i;
    } else if (arg == "--lines" && has_value) {
      lines_file = argv[++i];
    } else if (arg == "--help") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    } else if (!arg.starts_with("-") && dir.empty()) {
      dir = arg;
    } else {
      std::fputs(kUsage.data(), stderr);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  try {
    tavik::bench::WriteReferenceDataSet(dir, static_cast<int>(facts), static_cast<uint64_t>(seed),
                                        static_cast<int>(subjects));
    if (!lines_file.empty()) {
      tavik::bench::WriteLinesFile(lines_file,
                                   tavik::bench::ReferenceLines(static_cast<uint64_t>(seed)));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_reference_data: %s\n", e.what());
    return 1;
  }
  return 0;
}
