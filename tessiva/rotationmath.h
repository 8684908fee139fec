// Histogram rotation and pixel mask without a window: the peak alignment,
// the rotation file's lines and the mask words. Plain C++ on vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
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

// Reads up to shifts.size() unsigned 16-bit decimals separated by any white
// space, in pixel order, into shifts. Reading stops at the first value that
// is missing, malformed or out of range; the entries from there on keep
// their values. Anything after the last entry is ignored. Returns the number
// of values read.
size_t readRotationValues(std::istream &in, std::vector<uint16_t> &shifts);

// readRotationValues, each value kept as the board applies it (appliedShift).
size_t loadRotationShifts(std::istream &in, std::vector<uint16_t> &shifts);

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
