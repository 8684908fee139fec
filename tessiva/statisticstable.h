// The texts of the statistics table: one row per input bin of a channel of
// the correction. Pure functions, so tests need no window.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tdccorrection.h"

namespace statisticstable {

constexpr int columnCount = 6;
using Row = std::array<std::string, columnCount>;

// "Position [ps]", "Size [ps]", "First bin", "Commit count", "Factors", "Code".
const std::array<const char *, columnCount> &headers();

// One row per element of the channel's `position`: position and size with
// 3 decimals, first bin and commit count in decimal, "x,y,z" of the bin's
// first factor triple with 3 decimals each, and the code unchanged. A
// record whose other vectors are shorter (it can only come from outside
// the engine) shows zeros and an empty code there instead of reading past
// their ends.
std::vector<Row> rows(const TdcChannel &channel);

}  // namespace statisticstable
