#include "storage/line_starts.h"

#include <cstring>

namespace tavik {

LineStarts::LineStarts(std::string_view bytes) {
  starts_.push_back(0);
  AddFrom(bytes, 0);
}

bool LineStarts::Append(std::string_view bytes, size_t old_size) {
  // After a line end a new line starts; without one the last line goes on.
  if (old_size > 0 && old_size < bytes.size() && bytes[old_size - 1] == '\n') {
    starts_.push_back(static_cast<uint32_t>(old_size));
  }
  AddFrom(bytes, old_size);
  return true;
}

void LineStarts::AddFrom(std::string_view bytes, size_t from) {
  const char* begin = bytes.data();
  const size_t size = bytes.size();
  for (size_t pos = from; pos < size;) {
    const auto* end = static_cast<const char*>(std::memchr(begin + pos, '\n', size - pos));
    if (end == nullptr) break;
    pos = static_cast<size_t>(end - begin) + 1;
    // A line end at the very end of the file starts no further line.
    if (pos < size) starts_.push_back(static_cast<uint32_t>(pos));
  }
}

std::string_view LineStarts::Line(std::string_view bytes, size_t k) const {
  if (k < 1 || k > starts_.size()) return {};
  const size_t start = starts_[k - 1];
  size_t end = k < starts_.size() ? starts_[k] - 1 : bytes.size();
  if (k == starts_.size() && end > start && bytes[end - 1] == '\n') --end;
  if (end > start && bytes[end - 1] == '\r') --end;
  return bytes.substr(start, end - start);
}

}  // namespace tavik
