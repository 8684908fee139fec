// The numbers Tessiva's two counter units report: for every channel the
// number of detected pulses inside one counting window and the summed
// length of those pulses, then one cycle word.
//
// Target 5 has one channel per pixel (256); target 6 has 8 channels, channel
// k seeing the light of pixels 32 k to 32 k + 31. The light follows the
// pixel profile of pixelmodel.h, so the counters agree with the histograms
// of the TDC engine for the same seed. Lengths and window lengths are in
// 10 ns steps, the counters' unit.
//
// Every window is drawn from its own random stream, keyed by the seed, the
// channel count and the window's index, so a test can rebuild exactly what
// the board sent with counterWindowWords().
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace sim {

constexpr int kCounterPixels = 256;
constexpr int kAuxCounterChannels = 8;

// Words of one window's answer: channels sums, channels counts, cycle word.
constexpr uint64_t counterWindowWordCount(int channels) { return 2 * uint64_t(channels) + 1; }

// Mean length in 10 ns steps that one detected pulse keeps a pixel's input
// high: between 4 and 5 steps, varying smoothly across the sensor.
double pulseLengthSteps(int pixel);

// The means of one unit's channels for one window length, computed once and
// used for every window drawn with that configuration (a counter run of
// 65535 windows must not rebuild them 65535 times).
class CounterSource {
public:
    // channels: 256 (target 5) or 8 (target 6); windowLength in 10 ns steps.
    CounterSource(int channels, uint32_t windowLength, uint32_t seed);

    int channels() const { return channelCount; }
    uint32_t windowLength() const { return length; }

    // Appends the answer of the window with this index: the pulse-length
    // sums of every channel, their pulse counts, and the cycle word (the low
    // 32 bits of the index). A sum never exceeds the window length: an input
    // cannot be high for longer than the window it is counted in.
    void appendWindow(uint64_t windowIndex, std::vector<uint32_t>& out);

private:
    int channelCount;
    uint32_t length;
    uint32_t seed;
    std::vector<double> pulseSteps;                          // per channel
    std::vector<std::poisson_distribution<uint64_t>> events; // per channel
};

// The answer of one window, as CounterSource::appendWindow gives it.
std::vector<uint32_t> counterWindowWords(int channels, uint32_t windowLength, uint32_t seed,
                                         uint64_t windowIndex);

}  // namespace sim
