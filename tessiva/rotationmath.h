// Histogram rotation and pixel mask without a window: the peak alignment,
// the rotation file's lines and the mask words. Plain C++ on vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace rotation {

constexpr size_t pixelCount = 256;
constexpr size_t groupCount = 4;
constexpr size_t pixelsPerGroup = 64;

// The shift the board applies: the low 10 bits, which the device word
// carries. A shift kept in any other form would make the alignment and the
// display disagree with the board.
constexpr uint16_t appliedShift(uint32_t shift) { return uint16_t(shift & 0x3FF); }

// The first bin holding the largest count of bins[0 .. n - 1] (a later bin
// must be strictly larger to win), or -1 when every count is 0.
int64_t peakBin(const uint32_t *bins, size_t n);

// The shift that moves a peak seen at bin `peak` under `oldShift` to bin
// `position` of a histogram of `length` bins: (oldShift + peak + length -
// position) mod length, with peak taken as 0 when there is none (-1).
// position must be below length, length above 0.
uint16_t alignedShift(uint32_t oldShift, int64_t peak, uint32_t length, uint32_t position);

// The pixels whose histograms a frame holds, in frame order: the unmasked
// ones in ascending order, of all four groups when the multiplexer switches,
// else of `group` only.
std::vector<uint16_t> framePixels(const std::array<uint64_t, groupCount> &maskBits,
                                  bool allGroups, uint32_t group);

// What an alignment needs to know about the frame on display.
struct AlignFrame {
    const std::vector<uint32_t> *histograms = nullptr; // displayed data, histogram after histogram
    uint32_t histogramCount = 0;                       // histograms in the frame
    uint32_t frameWords = 0;                           // 32-bit words in the frame
    std::vector<uint16_t> pixels;                      // pixel of each frame histogram
};

// Sets the shift of each histogram's pixel so that its peak lands on bin
// `position` (taken modulo the histogram length). Histograms without a pixel
// in `frame.pixels`, or whose bins lie beyond the displayed data, and pixels
// not in the frame keep their shifts. Returns false, changing nothing, when
// the frame holds no histogram of at least one bin.
bool alignShifts(std::vector<uint16_t> &shifts, const AlignFrame &frame, uint32_t position);

// Rotation file: one line per pixel, the shift as an unsigned decimal.
void writeRotationLines(std::ostream &out, const std::vector<uint16_t> &shifts);

// The largest shift a rotation file may hold: the device word carries 10
// bits, and a larger value would reach the board as another shift than the
// file says.
constexpr uint16_t maxShift = 1023;

// No more than this much of a rotation file is read, and its 256 values
// must come within it: 256 values with ample white space take a few
// kilobytes, and a damaged file (one endless line, a sparse file of zero
// bytes, blank lines without end) is given up after 64 KiB.
constexpr size_t maxRotationFileBytes = 64 * 1024;

struct RotationFileRead {
    std::vector<uint16_t> shifts;  // the 256 shifts, in pixel order, when problem is empty
    std::string problem;           // why the file cannot be used, naming its line
    size_t line = 0;               // the line of the problem (from 1)
};

// Reads 256 decimals of 0 to maxShift separated by any white space (on one
// line or many; lines end in LF, CR LF or CR), in pixel order; a leading
// UTF-8 byte order mark is skipped and anything after the 256th value is
// not read. A file that does not give 256 such values is refused whole,
// for example
//   line 4 holds "abc", not a shift of 0 to 1023
//   line 2 holds "7\x00", not a shift of 0 to 1023
//   the file ends after line 7 with 7 of 256 shifts
//   the first 65536 bytes hold 3 of 256 shifts
//   the file is empty
// Bytes outside printable ASCII show as \xNN (and a backslash as \\), so
// that an invisible or control byte is seen in the message; a value longer
// than 32 bytes shows its first 32 and "...".
RotationFileRead readRotationFile(std::istream &in);

// The mask as the FPGA and the frame geometry see it.
struct MaskState {
    std::array<uint64_t, groupCount> bits{};   // bit i of word g: pixel 64 g + i masked
    uint32_t activePixels = 0;                  // unmasked pixels
    std::array<uint32_t, groupCount> activePerGroup{}; // unmasked pixels per group
};

// checked[p] is true when pixel p is masked; entries beyond 256 are ignored
// and missing ones count as unmasked.
MaskState maskFromChecked(const std::vector<bool> &checked);

}  // namespace rotation
