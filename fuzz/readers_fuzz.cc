// The data-file readers on any file content, in both reading styles and with
// any line and entry limits: every line comes back within its limit, without
// a line end, and no more lines than asked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "storage/data_files.h"
#include "text/utf8.h"

using namespace tavik;
using namespace tavik::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = MakeFuzzDir();
  if (size < 2) return 0;
  // The first two bytes choose the limits; the rest is the file.
  const size_t max_bytes = data[0] % 90;  // covers 20, 80 and a cut of 0
  const size_t max_lines = data[1] < 0xF0 ? data[1] % 60 : kAllLines;
  const std::string_view content(reinterpret_cast<const char*>(data + 2), size - 2);
  WriteFileOrDie(dir + "/f.TVK", content);
  const DataDir data_dir(dir);

  size_t newlines = 0;
  for (char c : content) newlines += c == '\n';
  const size_t file_lines = newlines + (!content.empty() && content.back() != '\n' ? 1 : 0);

  for (const ReadStyle style : {ReadStyle::kTestFirst, ReadStyle::kReadFirst}) {
    const std::vector<std::string> lines = ReadLines(data_dir, "f.TVK", max_bytes, style, max_lines);
    if (lines.size() > max_lines) Broken("no more lines than asked");
    size_t expected = file_lines;
    if (style == ReadStyle::kReadFirst && expected == 0) expected = 1;  // an empty file is one line
    if (expected > max_lines) expected = max_lines;
    if (lines.size() != expected) Broken("one line per line of the file, up to the limit");
    for (const std::string& line : lines) {
      if (line.size() > max_bytes) Broken("a line is cut to its limit");
      if (line.find('\n') != std::string::npos) Broken("no line end inside a line");
      if (Utf8SafePrefix(line, line.size()) != line.size()) Broken("a cut never splits UTF-8");
    }
  }
  return 0;
}
