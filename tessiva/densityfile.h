// The density data file of the post-processing page: plain text, one
// decimal number per line, each line ended by a newline. Plain C++, so tests
// need no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace densityfile {

// Entries of the density data after "Load data" (four frames' worth).
constexpr size_t loadedEntries = 1048576;

// The longest line the reader takes as a value: a signed 64-bit decimal is
// 20 characters, and blanks around it are allowed. A longer line (a binary
// file without newlines, a sparse file of zero bytes) is a value that does
// not convert, and is not kept in memory while it is read.
constexpr size_t maxLineBytes = 4096;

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

// Reads a density file piece after piece as it comes from the disk, so that
// a file of any length (any number of blocks) costs the entries and one
// bounded line in memory. Splits the bytes at every newline, skips empty
// pieces and adds each value (a signed decimal; blanks and a carriage
// return around it allowed; one that does not convert, or a line longer
// than maxLineBytes, counts as 0) to entry k with 64-bit wrap-around. k
// restarts at 0 after blockEntries values, which completes a block. Values
// whose k lies past `entries` are dropped instead of written past the end:
// with blockEntries 0 (a frame without histograms) or larger than
// `entries`, k would otherwise run beyond the data.
class Reader {
public:
    explicit Reader(size_t blockEntries, size_t entries = loadedEntries);

    // The next bytes of the file, in order.
    void add(std::string_view bytes);
    // What the whole file gave; call once, after the last bytes.
    LoadResult finish();
    // looksOdd of everything added so far.
    bool looksOdd() const;

private:
    void endPiece(std::string_view piece);

    LoadResult result;
    size_t blockEntries;
    size_t k = 0;
    std::string line;          // the unfinished line, while it is within the bound
    bool lineTooLong = false;  // the unfinished line is longer than maxLineBytes
    uint64_t bytes = 0;
    uint64_t newlines = 0;
};

// The whole contents at once, through a Reader.
LoadResult read(std::string_view contents, size_t blockEntries,
                size_t entries = loadedEntries);

}  // namespace densityfile
