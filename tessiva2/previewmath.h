// The preview's arithmetic: folding a frame of counting windows into the
// 256 per-pixel totals, the automatic y scale, the limits of the plot's
// axes and the frame interval. Plain functions, no widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

constexpr int kPixelCount = 256;

// Sums the counting windows of a frame per pixel. The frame is read as
// blocks of 257 words (513 with the active time): a leading word, then the
// counts of pixels 0 to 255 (then the active times, not used here). Only
// blocks that end before the frame's last word are taken, so a frame that
// does not match the window layout (the active-time box was toggled since
// the device was configured, or the run was refused) is never read past
// its end. Always returns 256 totals.
std::vector<double> foldFrame(const std::vector<uint32_t>& words, bool activeTime);

// The largest total, 0 for none.
double largestTotal(const std::vector<double>& totals);

// The new upper end of the y range when "Autoscale Y" must rescale: the
// largest total has grown past 1/1.05 of the range or fallen below 0.8 of
// it. Nothing when the range fits, or when every total is 0 (a range of
// zero span is never applied).
std::optional<double> autoscaledUpper(double currentUpper, double largest);

struct AxisRange {
    double lower;
    double upper;
};
// The ranges the mouse may give the axes: x within [-0.5, 255.5], y within
// [0, 268435455], each at least 1 wide. A range dragged beyond an end is
// pushed back inside, so the plot never shows an empty stretch.
AxisRange limitXRange(AxisRange range);
AxisRange limitYRange(AxisRange range);
constexpr AxisRange kDefaultXRange{-0.5, 255.5};
constexpr AxisRange kDefaultYRange{0, 65536};

// The pause between preview frames in ms: the frame period less one window
// length in whole ms, never below 50. frequency in frames per second
// (at least 1), windowLength in 10 ns steps.
int frameIntervalMs(int frequency, int windowLength);

// The receive timeout of one run in ms. A timeout of s seconds gives
// s x 1000. 0 stands for "as long as the run takes": the windows' own
// duration plus the delay, plus 5 s for the transfer, so a board that never
// answers still releases the window.
uint32_t runTimeoutMs(int timeoutSeconds, int64_t windowCount, int64_t windowLength,
                      int64_t startDelay);
