/*
 * Turns the engine's frame words into preview data: a frame is cut into equal slices of entries,
 * one per histogram, and foldFrame keeps a running sum of the last few frames in display. When the
 * depth is 2 or more, display holds the sum of every copy in held, newest at the front, and
 * restartAccumulation clears both together so that this holds again. From that sum come the bar
 * totals and their spread, the plot points of one histogram and the text of a hist file. In
 * timestamp mode entries are read in pairs (low, high) through timestampValue. The rest derives
 * the preview timer interval, wait times and clamped axis ranges.
 */
#include "previewmath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "enginewords.h"

namespace previewmath {

namespace {

// The bar has a fixed 256 elements; histograms past that count are left out of the totals and the
// mean.
constexpr size_t kBarElements = 256;

// One value of a timestamp pair: the low entry plus bits 0..14 of the high
// entry as bits 16..30; bit 15 of the high entry (bit 31 of the word) is a
// flag of the engine, not part of the time.
double timestampValue(uint32_t low, uint32_t high)
{
    // Example: low 0x0010 and high 0x8001 drop the flag bit and give 16 + 1 * 65536 = 65552.
    return double(low) + double(high & 0x7FFFu) * 65536.0;
}

}  // namespace

size_t histogramEntries(uint32_t frameWords, uint32_t histogramCount)
{
    if (histogramCount == 0)
        return 0;
    // Each word counts as two entries, and integer division drops any remainder words; example:
    // 1120 words over 4 histograms gives 280 words, so 560 entries each.
    return size_t(frameWords / histogramCount) * 2;
}

size_t frameEntries(uint32_t frameWords, size_t bufferEntries)
{
    return std::min(size_t(frameWords) * 2, bufferEntries);
}

double persistenceDivisor(int persistence, size_t heldFrames)
{
    // A persistence below 2 shows one frame, so the sum is not divided; otherwise the sum becomes
    // the mean over the frames held.
    if (persistence >= 2 && heldFrames > 0)
        return double(heldFrames);
    return 1.0;
}

std::vector<uint16_t> allocateFrame(size_t entries)
{
    return std::vector<uint16_t>(entries);
}

void restartAccumulation(std::vector<uint32_t> &display,
                         std::deque<std::vector<uint16_t>> &held)
{
    std::fill(display.begin(), display.end(), 0u);
    held.clear();
}

FoldResult foldFrame(const std::vector<uint16_t> &frame, size_t used, int depth,
                     std::vector<uint32_t> &display,
                     std::deque<std::vector<uint16_t>> &held, FrameAllocator allocate)
{
    FoldResult result;
    const auto copyWholeFrame = [&] {
        const size_t n = std::min(frame.size(), display.size());
        std::copy(frame.begin(), frame.begin() + std::ptrdiff_t(n), display.begin());
    };
    // Without persistence the frame simply overwrites the front of display, and held is left
    // untouched.
    if (depth < 2) {
        copyWholeFrame();
        return result;
    }
    // Clamped so that no loop below indexes past the frame, the display or a held copy.
    used = std::min({used, frame.size(), display.size()});

    // Copies of another length come from another frame layout: summing them
    // with this frame would mix pixels and bins.
    if (!held.empty() && held.front().size() != used) {
        restartAccumulation(display, held);
        result.restarted = true;
    }

    std::vector<uint16_t> slot;
    // A full window recycles the oldest copy's buffer instead of allocating a new one.
    bool reuseOldest = held.size() >= size_t(depth);
    if (!reuseOldest) {
        try {
            slot = allocate(used);
        } catch (const std::bad_alloc &) {
            // Not enough memory for a longer window: keep the one held.
            result.depthReduced = true;
            // Fewer than two copies make no window worth keeping, so the display falls back to
            // showing the single frame.
            if (held.size() < 2) {
                held.clear();
                copyWholeFrame();
                result.depth = 1;
                return result;
            }
            reuseOldest = true;
        }
    }

    if (reuseOldest) {
        // One pass: the newest frame enters the sum, the oldest leaves it,
        // and the oldest's buffer takes the newest's copy.
        slot = std::move(held.back());
        held.pop_back();
        for (size_t i = 0; i < used; ++i) {
            // display[i] already includes slot[i], so the subtraction never goes below zero.
            display[i] = display[i] + frame[i] - slot[i];
            slot[i] = frame[i];
        }
    } else {
        for (size_t i = 0; i < used; ++i) {
            display[i] += frame[i];
            slot[i] = frame[i];
        }
    }
    held.push_front(std::move(slot));
    // Tells the caller how many frames the sum now spans, which can be below the depth asked for.
    result.depth = held.size();
    return result;
}

void addToDensity(const std::vector<uint16_t> &frame, size_t used,
                  std::vector<uint64_t> &density)
{
    // The 64-bit sums let long runs add up frames without wrapping.
    used = std::min({used, frame.size(), density.size()});
    for (size_t i = 0; i < used; ++i)
        density[i] += frame[i];
}

PreviewTotals previewTotals(const std::vector<uint32_t> &display, uint32_t histogramCount,
                            uint32_t frameWords)
{
    PreviewTotals result;
    result.totals.assign(kBarElements, 0);
    result.peaks.assign(kBarElements, 0);
    const size_t count = std::min<size_t>(histogramCount, kBarElements);
    if (count == 0)
        return result;
    const size_t n = histogramEntries(frameWords, histogramCount);

    double sum = 0;
    for (size_t h = 0; h < count; ++h) {
        const size_t start = h * n;
        const size_t end = std::min(start + n, display.size());
        uint64_t total = 0;
        uint32_t largest = 0;
        for (size_t i = start; i < end; ++i) {
            const uint32_t v = display[i];
            // The strict comparison keeps the first bin of a tie as the peak.
            if (v > largest) {
                largest = v;
                result.peaks[h] = uint32_t(i - start);
            }
            total += v;
        }
        // A total that does not fit in 32 bits is shown as the largest 32-bit value.
        result.totals[h] = uint32_t(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
        sum += result.totals[h];
    }
    result.mean = sum / double(count);

    double squares = 0;
    for (size_t h = 0; h < count; ++h) {
        const double d = result.totals[h] - result.mean;
        squares += d * d;
    }
    // With one histogram the divisor is negative and the spread 0; the root
    // is taken only of a positive quotient.
    const double quotient = squares / (double(count) - 1.0001);
    result.deviation = quotient > 0 ? std::sqrt(quotient) : 0.0;
    return result;
}

HistogramPoints histogramPoints(const std::vector<uint32_t> &display, unsigned channel,
                                uint32_t histogramCount, uint32_t frameWords,
                                int memoryMode, double divisor)
{
    HistogramPoints points;
    // A channel beyond the histogram count yields no points.
    if (channel >= histogramCount)
        return points;
    const size_t n = histogramEntries(frameWords, histogramCount);
    const size_t start = size_t(channel) * n;
    if (start >= display.size())
        return points;
    const size_t available = std::min(n, display.size() - start);
    const uint32_t *entries = display.data() + start;

    if (memoryMode == HistogramMode) {
        points.keys.resize(available);
        points.values.resize(available);
        for (size_t i = 0; i < available; ++i) {
            points.keys[i] = double(i);
            points.values[i] = entries[i] / divisor;
        }
    } else {
        // One point per (low, high) pair; an odd last entry is dropped.
        const size_t pairs = available / 2;
        points.keys.resize(pairs);
        points.values.resize(pairs);
        for (size_t k = 0; k < pairs; ++k) {
            points.keys[k] = double(k);
            points.values[k] = timestampValue(entries[2 * k], entries[2 * k + 1]) / divisor;
        }
    }
    return points;
}

std::string formatValue(double value)
{
    char text[32];
    std::to_chars_result r;
    // Whole numbers below 10^15 print as integers under "%.15g"; the integer
    // path gives the same text much faster (most hist files hold counts).
    if (std::fabs(value) < 1e15 && value == std::trunc(value) && !std::signbit(value))
        r = std::to_chars(text, text + sizeof text, int64_t(value));
    else
        r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, r.ptr);
}

std::string histFileText(const std::vector<uint32_t> &display, uint32_t frameWords,
                         int memoryMode, double divisor)
{
    std::string text;
    const auto line = [&](double v) {
        text += formatValue(v);
        text += '\n';
    };
    if (memoryMode == HistogramMode) {
        // Histogram mode writes every entry of the frame, all histograms in turn; timestamp mode
        // writes one value per pair of entries.
        const size_t count = std::min(size_t(frameWords) * 2, display.size());
        text.reserve(count * 4);
        for (size_t i = 0; i < count; ++i)
            line(display[i] / divisor);
    } else {
        const size_t count = std::min(size_t(frameWords), display.size() / 2);
        text.reserve(count * 8);
        for (size_t k = 0; k < count; ++k)
            line(timestampValue(display[2 * k], display[2 * k + 1]) / divisor);
    }
    return text;
}

int64_t previewIntervalMs(int frequencyHz, int64_t acqTime, uint32_t clockMHz)
{
    const int64_t frequency = std::max(frequencyHz, 1);
    const int64_t acquisition = std::max<int64_t>(acqTime, 0);
    // Example: 5 Hz, acqTime 5000000 and 100 MHz give lost = 20000 / 100 = 200, so 200 - 200 = 0,
    // which is raised to the 50 ms floor.
    const int64_t lost = clockMHz > 0 ? (acquisition / 250) / int64_t(clockMHz) : 0;
    return std::max<int64_t>(50, 1000 / frequency - lost);
}

uint32_t systemClockMHzAt(int index)
{
    // An index out of range gives 0, which waitMilliseconds and previewIntervalMs treat as no
    // clock.
    if (index < 0 || size_t(index) >= enginewords::systemClockMHz.size())
        return 0;
    return enginewords::systemClockMHz[size_t(index)];
}

double waitMilliseconds(uint32_t waitCycles, uint32_t clockMHz)
{
    if (clockMHz == 0)
        return 0.0;
    // Cycles divided by MHz give microseconds, and a further 1000 gives milliseconds; example:
    // 100000 cycles at 100 MHz give 1 ms.
    return double(waitCycles) / 1000.0 / double(clockMHz);
}

AxisRange clampAxisRange(AxisRange range, double limit)
{
    AxisRange r{std::max(0.0, range.lower), std::min(limit, range.upper)};
    // The range is never narrower than one unit; example: {-5, 0.5} becomes {0, 0.5}, then {0, 1}.
    if (r.upper - r.lower < 1)
        r.upper = r.lower + 1;
    return r;
}

double xAxisLimit(int memoryMode)
{
    // Timestamp mode has half the x range of histogram mode and a far larger y range.
    return memoryMode == HistogramMode ? 1024.0 : 512.0;
}

double yAxisLimit(int memoryMode)
{
    return memoryMode == HistogramMode ? 65535.0 : 268435455.0;
}

}  // namespace previewmath
