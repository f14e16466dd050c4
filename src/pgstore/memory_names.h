#pragma once

#include <string>

#include "store/memory_store.h"

namespace tavik {

// The data file that holds a small memory, for messages, the export and
// the import.
std::string MemoryFileName(SmallMemory memory);

}  // namespace tavik
