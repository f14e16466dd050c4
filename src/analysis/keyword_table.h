#pragma once

#include <array>

#include "services/run_context.h"
#include "text/fixed_text.h"

namespace tavik {

inline constexpr int kKeywordRows = 21;   // row 0 holds the row count; rows 1 to 20 categories
inline constexpr int kKeywordCells = 11;  // cell 0 the category name; cells 1 to 10 members

// The keyword categories as a grid of rows 0 to 20 and cells 0 to 10. Row 0,
// cell 0 holds the number of category rows as decimal text. In each category
// row, cell 0 is the category name and the member words (upper case) follow
// from cell 1, ended by a cell holding kMarkChar alone; a row of 10 members
// has no end marker. Cells after the marker are never filled nor read.
using KeywordTable = std::array<std::array<Word20, kKeywordCells>, kKeywordRows>;

// Fills `table` with the fourteen categories: the built-in word lists and, in
// the NAMEX row, the first ten non-empty names of the people file other than
// user_name (both compared in upper case).
void FillKeywordTable(RunContext& state, KeywordTable& table);

// The name of the category that lists the upper-case form of `word`, or the
// empty text. Every row is compared; when several list the word, the last wins.
Word20 LookUpCategory(const KeywordTable& table, const Word20& word);

}  // namespace tavik
