/*
 * Draws the answers of a counter unit. The constructor works out, for each channel, the summed
 * event rate and the mean pulse length of the pixels it serves, and keeps one Poisson distribution
 * per channel. appendWindow then seeds a fresh generator for each window index and draws one pulse
 * count per channel. It derives each pulse-length sum as the count times the mean pulse length,
 * capped at the window length, and writes all sums, then all counts, then the cycle word.
 * counterWindowWords builds a source and draws a single window from it.
 */
#include "counterdata.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pixelmodel.h"

namespace sim {

namespace {

// A small, cheaply seeded generator (SplitMix64): one per window, so that
// seeding costs nothing next to the window's 256 draws.
class WindowRandom {
public:
    using result_type = uint64_t;
    explicit WindowRandom(uint64_t seed) : state(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state;
};

uint64_t windowSeed(uint32_t seed, int channels, uint64_t windowIndex)
{
    // The seed fills the upper 32 bits and the channel count the lower ones, so the two units
    // keyed with one seed start from different states; the index then varies the result from
    // window to window.
    WindowRandom mix((uint64_t(seed) << 32) ^ uint64_t(uint32_t(channels)));
    return mix() ^ (windowIndex * 0xD1B54A32D192ED03ull);
}

uint32_t clamp32(uint64_t v)
{
    constexpr uint64_t top = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::min(v, top));
}

}  // namespace

double pulseLengthSteps(int pixel)
{
    constexpr double pi = 3.14159265358979323846;
    return 4.5 + 0.5 * std::sin(2.0 * pi * pixel / 64.0);
}

CounterSource::CounterSource(int channels, uint32_t windowLength, uint32_t seed)
    : channelCount(std::max(channels, 0)), length(windowLength), seed(seed)
{
    const PixelModel model(seed);
    // With 256 channels each channel serves 1 pixel; with 8 it serves 32. Any count above 256 also
    // gives 1, and the pixel then wraps modulo 256.
    const int pixelsPerChannel = channelCount > 0 ? std::max(1, kCounterPixels / channelCount) : 1;
    pulseSteps.reserve(size_t(channelCount));
    events.reserve(size_t(channelCount));
    for (int c = 0; c < channelCount; ++c) {
        double rate = 0.0;
        double steps = 0.0;
        for (int k = 0; k < pixelsPerChannel; ++k) {
            // For example, with 8 channels channel 2 takes pixels 64 to 95.
            const int pixel = (c * pixelsPerChannel + k) % kCounterPixels;
            rate += model.eventsPerStep(pixel);
            steps += pulseLengthSteps(pixel);
        }
        pulseSteps.push_back(steps / pixelsPerChannel);
        // A mean of 0 is not a valid Poisson parameter; a window of length
        // 0 counts nothing and never draws (see appendWindow).
        const double mean = rate * double(windowLength);
        events.emplace_back(mean > 0.0 ? mean : 1.0);
    }
}

void CounterSource::appendWindow(uint64_t windowIndex, std::vector<uint32_t>& out)
{
    WindowRandom rng(windowSeed(seed, channelCount, windowIndex));
    const size_t sumsAt = out.size();
    // Zero-filled 2 x channels + 1 words: the sums occupy the first channels words and the counts
    // start right after them.
    out.resize(sumsAt + size_t(counterWindowWordCount(channelCount)), 0);
    const size_t countsAt = sumsAt + size_t(channelCount);
    for (int c = 0; c < channelCount; ++c) {
        uint64_t count = 0;
        if (length > 0) {
            // The distribution may keep a spare normal deviate between
            // draws; dropping it keeps each window independent of the ones
            // drawn before it.
            events[size_t(c)].reset();
            count = events[size_t(c)](rng);
        }
        // For example, a count of 10 at 4.5 steps per pulse rounds to 45; with a window length of
        // 40 the next line caps the sum at 40.
        const double high = std::round(double(count) * pulseSteps[size_t(c)]);
        const uint64_t sum = std::min<uint64_t>(uint64_t(high), length);
        out[sumsAt + size_t(c)] = clamp32(sum);
        out[countsAt + size_t(c)] = clamp32(count);
    }
    // Only the low 32 bits of the index survive the cast.
    out[countsAt + size_t(channelCount)] = static_cast<uint32_t>(windowIndex);
}

std::vector<uint32_t> counterWindowWords(int channels, uint32_t windowLength, uint32_t seed,
                                         uint64_t windowIndex)
{
    CounterSource source(channels, windowLength, seed);
    std::vector<uint32_t> words;
    source.appendWindow(windowIndex, words);
    return words;
}

}  // namespace sim
