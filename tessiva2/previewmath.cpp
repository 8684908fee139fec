/*
 * Supplies the preview's plain arithmetic. Frames become per-pixel totals, which the autoscale
 * rule turns into a new y upper end. Both axes share one clamping routine, and the control values
 * (in 10 ns steps) become the frame pause and the run timeout.
 */
#include "previewmath.h"

#include <algorithm>

namespace {

constexpr AxisRange kXLimits{-0.5, 255.5};
constexpr AxisRange kYLimits{0, 268435455};
constexpr double kMinSpan = 1;

AxisRange limitRange(AxisRange range, AxisRange limits)
{
    range.lower = std::max(range.lower, limits.lower);
    range.upper = std::min(range.upper, limits.upper);
    // Example: x {255.2, 256} clamps to {255.2, 255.5}, which is too narrow, so the upper end is
    // pushed past 255.5 and the whole range becomes {254.5, 255.5}.
    if (range.upper - range.lower < kMinSpan) {
        range.upper = range.lower + kMinSpan;
        // Dragged past the upper limit: keep the last stretch in view.
        if (range.upper > limits.upper) {
            range.upper = limits.upper;
            range.lower = limits.upper - kMinSpan;
        }
    }
    return range;
}

}  // namespace

std::vector<double> foldFrame(const std::vector<uint32_t>& words, bool activeTime)
{
    std::vector<double> totals(kPixelCount, 0.0);
    const size_t blockWords = activeTime ? 513 : 257;
    for (size_t s = 0; s + blockWords < words.size(); s += blockWords) {
        for (int i = 0; i < kPixelCount; ++i)
            totals[i] += double(words[s + 1 + i]);
    }
    return totals;
}

double largestTotal(const std::vector<double>& totals)
{
    double largest = 0;
    for (double t : totals)
        largest = std::max(largest, t);
    return largest;
}

std::optional<double> autoscaledUpper(double currentUpper, double largest)
{
    if (largest <= 0)
        return std::nullopt;
    // Example: with the range's upper end at 65536 and a largest total of 1000, 0.8 × 65536
    // exceeds 1000, so the new upper end is 1100.
    if (1.05 * largest > currentUpper || 0.8 * currentUpper > largest)
        return 1.1 * largest;
    return std::nullopt;
}

AxisRange limitXRange(AxisRange range)
{
    return limitRange(range, kXLimits);
}

AxisRange limitYRange(AxisRange range)
{
    return limitRange(range, kYLimits);
}

int frameIntervalMs(int frequency, int windowLength)
{
    const int framePeriodMs = 1000 / std::max(frequency, 1);
    // 100000 steps of 10 ns make 1 ms, truncated. Example: 5 frames/s with 5000000 steps gives 200
    // − 50 = 150 ms.
    const int windowMs = windowLength / 100000;
    return std::max(50, framePeriodMs - windowMs);
}

uint32_t runTimeoutMs(int timeoutSeconds, int64_t windowCount, int64_t windowLength,
                      int64_t startDelay)
{
    constexpr uint64_t kMaxMs = 0xFFFFFFFFu;
    if (timeoutSeconds > 0)
        return uint32_t(std::min<uint64_t>(uint64_t(timeoutSeconds) * 1000, kMaxMs));
    // 10 ns steps; at most 2^28 windows of 2^28 steps, well inside 64 bits.
    const uint64_t steps = uint64_t(std::max<int64_t>(windowCount, 0))
                               * uint64_t(std::max<int64_t>(windowLength, 0))
                           + uint64_t(std::max<int64_t>(startDelay, 0));
    // Rounds up to whole ms: one window of 5000000 steps gives 50 + 5000 = 5050 ms.
    const uint64_t ms = (steps + 99999) / 100000 + 5000;
    return uint32_t(std::min(ms, kMaxMs));
}
