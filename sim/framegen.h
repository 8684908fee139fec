// The data of the simulated TDC engine (target 4): what a start sends back,
// computed from the configuration the engine keeps, the seed and the number
// of the start. Pure: the same inputs always give the same words.
//
// Frame layout, as the host expects it: the histograms of the pixels in the
// frame lie one after another, histogramWords words each. The pixels in the
// frame are the unmasked ones, in ascending order: all 256 while the
// multiplexer switches, else those of the selected group of 64 (a read-back
// always holds one group). A request longer than one frame gets frame after
// frame.
//
// Memory mode "Histogram": two 16-bit bins per word, lower bin in the low
// half. Each pixel sees a pulsed-laser peak (Gaussian, a few bins wide, its
// position skewed a little from pixel to pixel and moved back by the pixel's
// rotation) on a dark-count floor, with Poisson noise, its brightness
// following the smooth profile of PixelModel. The floor, and under
// SimConfig::uniformLight the whole light, falls on the TDC's raw bins in
// proportion to their uneven widths (a fixed pattern per TDC, one period of
// kRawBinsPerPeriod bins repeated), so the code-density histogram has real
// structure. While the correction program in the engine applies (it
// decoded, and its input bins per segment times the segments of the engine
// word are the raw length), the raw histogram passes it as CorrectionMap
// describes, and the histogram holds its output; otherwise the histogram's
// bins are raw bins. Counts grow with the acquisition time and the cycles
// per frame, and stop at 65535.
//
// Timestamp modes: one word per timestamp, the arrival time in system clock
// cycles since the window opened in bits 0-30, sorted ascending, bit 31 set
// on every slot that holds a time; slots no photon reached are 0. "First"
// keeps the earliest arrivals of the window, "last" the latest.
#pragma once

#include <cstdint>
#include <vector>

#include "unit_tdc.h"

namespace sim {

// Raw TDC bins per 2.5 ns period.
constexpr int kRawBinsPerPeriod = 140;
// The acquisition time the engine uses before the host has set one.
constexpr uint32_t kDefaultAcquisitionCycles = 500000;

// One start of the engine as the generator needs it.
struct FrameRequest {
    uint32_t words = 0;        // words requested
    uint32_t cycles = 1;       // cycle count of the start
    bool readBack = false;     // the inactive buffer instead of a new run
    uint64_t startIndex = 0;   // starts answered before this one
};

// System clock of the engine in MHz for its clock code (1: 100, 3: 80,
// 0: 133, 2: 100).
uint32_t engineClockMHz(uint32_t clockCode);

// The pixels of a frame, in frame order.
std::vector<int> framePixels(const TdcState& state, bool readBack);

// Width of raw bin `bin` of TDC `tdc` (0..63), relative to an even bin (the
// mean over a period is 1). Fixed for a seed.
double rawBinWidth(uint32_t seed, int tdc, int bin);

// Centre of pixel `pixel`'s laser peak in raw bins of a histogram of
// `bins` bins, before rotation.
double laserPeakBin(uint32_t seed, int pixel, uint32_t bins);

// The requested words of one start (exactly request.words of them).
std::vector<uint32_t> generateFrameWords(const TdcState& state, const FrameRequest& request,
                                         uint32_t seed, bool uniformLight);

// The wait-cycle word that follows them: system clock cycles the engine
// waited for a free memory buffer, which it does when moving the frame out
// takes longer than acquiring the next one, plus a little arbitration.
uint32_t waitCycleWord(const TdcState& state, const FrameRequest& request, uint32_t seed);

}  // namespace sim
