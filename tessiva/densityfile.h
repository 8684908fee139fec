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

// The longest line the format holds: a signed 64-bit decimal (20
// characters), a carriage return and the newline.
constexpr size_t longestLineBytes = 22;

// The largest file "Load data" reads: a value for every entry it fills, each
// on the longest line. A larger file is no density data of this program;
// read whole, it would take its size in memory.
constexpr size_t maxFileBytes = loadedEntries * longestLineBytes;

// Why a density file of `bytes` bytes is not read (empty when it is read):
//   Density file too large: "big.txt" holds more than 23068672 bytes
std::string tooLargeProblem(const std::string &quotedPath, uint64_t bytes);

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
