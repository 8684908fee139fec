// Pure work of the live preview: the frame geometry, folding a frame into the
// displayed histograms with a persistence window, the density data, the
// totals and peaks of the intensity bar, the timer interval, the axis clamps
// and the lines of the hist file. Vectors in, vectors or result structs out;
// no widget, so tests run it without a window.
//
// Units: a frame is counted in 32-bit words (frameWords) and stored as 16-bit
// entries, two per word, low half first. Every function takes the real
// vector sizes into account, whatever frameWords and histogramCount claim,
// so a setting out of step with the buffers never reads or writes past one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace previewmath {

// Memory modes of the TDC engine (index of the memory-mode combo box).
enum MemoryMode : int { HistogramMode = 0, LastTimestamps = 1, FirstTimestamps = 2 };

// 16-bit entries per histogram: (frameWords / histogramCount) x 2, integer
// division first; 0 when there are no histograms.
size_t histogramEntries(uint32_t frameWords, uint32_t histogramCount);

// Entries of a frame that a step reads, folds, saves or displays:
// 2 x frameWords, but never more than the buffer holds.
size_t frameEntries(uint32_t frameWords, size_t bufferEntries);

// Divisor that turns the held sums into averages per frame: the number of
// frames held when the persistence setting is 2 or more and one is held,
// else 1.
double persistenceDivisor(int persistence, size_t heldFrames);

// Allocates one held frame copy of the given number of entries; may throw
// std::bad_alloc. Tests pass one that fails on purpose.
using FrameAllocator = std::vector<uint16_t> (*)(size_t entries);
std::vector<uint16_t> allocateFrame(size_t entries);

struct FoldResult {
    bool restarted = false;     // held frames of another size were dropped first
    bool depthReduced = false;  // a copy could not be had: the window shrank
    size_t depth = 0;           // frames now held (0 below persistence 2)
};

// Folds frame into display with persistence depth. Below 2, display becomes
// a copy of the whole frame buffer. From 2 on, held keeps copies of the
// first `used` entries of the last `depth` frames, newest at the front, and
// display[0..used) is their sum; the oldest copy's buffer is reused for the
// newest, so a full window allocates nothing. Held copies of another length
// (the frame layout changed) cannot be summed with this frame: the window
// starts again. When no memory can be had for another copy, the window keeps
// the frames it holds (depthReduced, depth = what it holds now; 1 when it
// held none, display then being a copy of this frame). The caller
// restarts the window (restartAccumulation) whenever it sets another depth
// than the one a shortage reported, so held never holds more than depth
// frames.
FoldResult foldFrame(const std::vector<uint16_t> &frame, size_t used, int depth,
                     std::vector<uint32_t> &display,
                     std::deque<std::vector<uint16_t>> &held,
                     FrameAllocator allocate = allocateFrame);

// Empties the persistence window and zeroes the display.
void restartAccumulation(std::vector<uint32_t> &display,
                         std::deque<std::vector<uint16_t>> &held);

// Adds frame[0..used) to density, entry by entry (never past either vector).
void addToDensity(const std::vector<uint16_t> &frame, size_t used,
                  std::vector<uint64_t> &density);

struct PreviewTotals {
    std::vector<uint32_t> totals;   // 256 entries: sum of each histogram's bins
    std::vector<uint32_t> peaks;    // 256 entries: first bin holding the maximum
    double mean = 0;                // mean of the totals
    double deviation = 0;           // their spread, divided by count - 1.0001
};

// Totals and peaks of the first histogramCount histograms (at most 256) of
// the display in memory mode "Histogram". A total too large for 32 bits
// (long persistence) stays at the largest 32-bit value instead of wrapping
// round to a small one. With no histograms everything is 0.
PreviewTotals previewTotals(const std::vector<uint32_t> &display, uint32_t histogramCount,
                            uint32_t frameWords);

struct HistogramPoints {
    std::vector<double> keys;
    std::vector<double> values;
};

// The points of histogram `channel` of the display, divided by divisor: in
// memory mode "Histogram" one point per bin, in the timestamp modes one per
// pair of entries (low 16 bits + bits 0..14 of the high entry x 65536). A
// channel that is not in the frame has no points.
HistogramPoints histogramPoints(const std::vector<uint32_t> &display, unsigned channel,
                                uint32_t histogramCount, uint32_t frameWords,
                                int memoryMode, double divisor);

// The hist file: every value of the frame, histogram 0 first, one per line,
// each divided by divisor and written like printf's "%.15g" (independent of
// the locale). Memory mode "Histogram": 2 x frameWords entries; timestamp
// modes: frameWords values. Never more than the display holds.
std::string histFileText(const std::vector<uint32_t> &display, uint32_t frameWords,
                         int memoryMode, double divisor);

// One value as the hist file writes it.
std::string formatValue(double value);

// Interval of the preview timer in ms:
// max(50, 1000 / frequency - (acqTime / 250) / clockMHz), integer divisions,
// computed in signed 64 bits so a long acquisition gives the floor instead of
// wrapping round. A frequency below 1 counts as 1; a clock of 0 MHz leaves
// the acquisition term out.
int64_t previewIntervalMs(int frequencyHz, int64_t acqTime, uint32_t clockMHz);

// System clock in MHz per reference-clock index 0..7; 0 for any other index.
uint32_t systemClockMHzAt(int index);

// Waiting time shown for a wait-cycle word: cycles / 1000 / clockMHz, in ms.
double waitMilliseconds(uint32_t waitCycles, uint32_t clockMHz);

struct AxisRange {
    double lower;
    double upper;
};

// Clamp of an axis range to 0 .. limit with a width of at least 1 from the
// lower bound.
AxisRange clampAxisRange(AxisRange range, double limit);

// Axis limits per memory mode: bins 1024 / timestamps 512; counts 65535 /
// timestamp values 2^28 - 1.
double xAxisLimit(int memoryMode);
double yAxisLimit(int memoryMode);

}  // namespace previewmath
