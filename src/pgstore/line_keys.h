#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/memory_store.h"

namespace tavik {

// The key by which look-ups and duplicate checks compare a text: its first
// 20 bytes with a-z upper-cased (FactKeyOf's), as the program computes it;
// SQL's own upper() counts characters and follows a locale.
std::string KeyText(std::string_view text);

// The key a memory's duplicate check compares for a line (without its line
// end) at `cell` (from 1), or nothing for a line that has none: a learned
// remark (the odd cells of the learned replies), a blind response, a noun,
// a person, the name of a name claim.
std::optional<std::string> LineKeyOf(SmallMemory memory, int32_t cell, std::string_view line);

// A line without its line end (LF or CR LF).
std::string_view WithoutLineEnd(std::string_view line);

// The lines of `bytes` each with its line end: up to and with each LF, and a
// last line without one as it is.
std::vector<std::string> CutIntoLines(std::string_view bytes);

}  // namespace tavik
