// The density data file of the post-processing page: plain text, one
// decimal number per line, each line ended by a newline. Pure functions, so
// tests need no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace densityfile {

// Entries of the density data after "Load data" (four frames' worth).
constexpr size_t loadedEntries = 1048576;

// Exactly `lines` lines: entry i of density as an unsigned decimal, in
// order. Entries past the end of density are written as 0, so the line
// count never depends on how large the held data happens to be.
std::string text(const std::vector<uint64_t> &density, size_t lines);

// A text file of 256-bin histograms has a multiple of 256 lines, and its
// length in bytes is then rarely a multiple of 256; a file that breaks
// either rule (an empty one too) may well be a binary file.
bool looksOdd(std::string_view contents);

struct LoadResult {
    std::vector<uint64_t> density;  // `entries` values
    uint64_t blocks = 0;            // complete blocks read
    bool partial = false;           // the file ended inside a block
};

// Splits contents at every newline, skips empty pieces and adds each value
// (a signed decimal; blanks and a carriage return around it allowed; one
// that does not convert counts as 0) to entry k with 64-bit wrap-around.
// k restarts at 0 after blockEntries values, which completes a block.
// Values whose k lies past `entries` are dropped instead of written past
// the end: with blockEntries 0 (a frame without histograms) or larger than
// `entries`, k would otherwise run beyond the data.
LoadResult read(std::string_view contents, size_t blockEntries,
                size_t entries = loadedEntries);

}  // namespace densityfile
