#include "storage/cached_file.h"

#include <algorithm>

namespace tavik {

void CachedFile::Append(std::string_view more) {
  const size_t old_size = bytes_.size();
  // A file that grows by a line at a time grows its buffer by an eighth at a
  // time, not by doubling, so a large fact file does not cost twice its size.
  if (bytes_.capacity() < old_size + more.size()) {
    bytes_.reserve(old_size + more.size() + std::max<size_t>(old_size / 8, 4096));
  }
  bytes_.append(more);
  std::erase_if(slots_, [&](Slot& slot) {
    return slot.append == nullptr || !slot.append(slot.value.get(), bytes_, old_size);
  });
}

}  // namespace tavik
