// Pure work of the post-processing page: the frame layout on either side of
// the correction switch, when a program can be written, and the log line of
// a computation. No widget, so tests run it without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace processingmath {

// Entries of the density data after construction and after every switch.
constexpr size_t densityEntries = 262144;

// The frame after a switch: its 32-bit words and the histogram length shown.
struct Layout {
    uint32_t frameWords = 0;
    uint32_t histogramLength = 0;   // (frameWords / histogramCount) x 2
};

// Correction off: histogramCount x rawLength / 2 words, doubled in a
// timestamp memory mode. Correction on: histogramCount x outLength / 2.
// A frame without histograms (every pixel read is masked) has no words;
// its length is then the one a single histogram would have, so that
// nothing divides by zero and the display still tells the length in force.
Layout layout(bool correctionOff, uint32_t histogramCount, uint32_t rawLength,
              bool timestamps, uint32_t outLength);

// The FPGA holds 1 to 12288 program entries; an empty program is no
// program at all.
bool programWritable(size_t entries);

// "Largest bin size: " + the size in the stream's default formatting (six
// significant digits) + " ps".
std::string largestBinSizeLine(double picoseconds);

}  // namespace processingmath
