#include "framegen.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "pixelmodel.h"

namespace sim {

namespace {

constexpr int kTdcs = 64;
constexpr double kPeakSigmaBins = 2.0;     // width of the laser peak
constexpr double kPeakReachSigmas = 6.0;   // beyond this the peak adds nothing
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMaxCount = 65535;      // a 16-bit bin stops here
constexpr uint32_t kTimestampFlag = 0x80000000u;
constexpr uint32_t kTimestampMask = 0x7FFFFFFFu;
// Moving a frame out: 200 MB/s, 4 bytes per 20 ns.
constexpr double kNsPerWordOut = 20.0;
constexpr uint32_t kArbitrationCycles = 2000;   // wait-word jitter, exclusive

// Independent streams of random numbers per use, so that e.g. masking one
// pixel does not change what another one sees.
std::mt19937 stream(uint32_t seed, uint32_t purpose, uint64_t a = 0, uint64_t b = 0,
                    uint64_t c = 0)
{
    std::seed_seq seq{seed, purpose, uint32_t(a), uint32_t(a >> 32), uint32_t(b),
                      uint32_t(b >> 32), uint32_t(c), uint32_t(c >> 32)};
    return std::mt19937(seq);
}

enum Purpose : uint32_t { BinWidths = 1, PeakSkew = 2, PixelData = 3, WaitJitter = 4 };

// Uniform in (0, 1): never exactly 0, so powers and logarithms stay finite.
double uniformOpen(std::mt19937& rng)
{
    return (double(rng()) + 0.5) / 4294967296.0;
}

// A Poisson count, stopping at kMaxCount. Small means by inversion (exact);
// from 30 on the normal approximation, which is close and much faster than
// setting up a library distribution for every bin.
uint32_t countOf(double mean, std::mt19937& rng)
{
    if (!(mean > 0.0))
        return 0;
    if (mean < 30.0) {
        double p = std::exp(-mean);
        double sum = p;
        const double u = uniformOpen(rng);
        uint32_t k = 0;
        while (u > sum && k < 200) {
            ++k;
            p *= mean / k;
            sum += p;
        }
        return k;
    }
    const double z = std::sqrt(-2.0 * std::log(uniformOpen(rng))) * std::cos(2.0 * kPi * uniformOpen(rng));
    const double k = std::round(mean + std::sqrt(mean) * z);
    return uint32_t(std::clamp(k, 0.0, double(kMaxCount)));
}

// The width pattern of one TDC over one period, mean 1.
void tdcWidths(uint32_t seed, int tdc, double* w)
{
    std::mt19937 rng = stream(seed, BinWidths, uint64_t(tdc));
    std::normal_distribution<double> spread(0.0, 0.35);
    double sum = 0;
    for (int b = 0; b < kRawBinsPerPeriod; ++b) {
        // Delay-line elements differ; now and then one is much wider.
        w[b] = std::exp(spread(rng)) * ((rng() % 20 == 0) ? 1.8 : 1.0);
        sum += w[b];
    }
    for (int b = 0; b < kRawBinsPerPeriod; ++b)
        w[b] *= kRawBinsPerPeriod / sum;
}

// The patterns of all TDCs, TDC after TDC.
std::vector<double> widthTable(uint32_t seed)
{
    std::vector<double> widths(size_t(kTdcs) * kRawBinsPerPeriod);
    for (int t = 0; t < kTdcs; ++t)
        tdcWidths(seed, t, &widths[size_t(t) * kRawBinsPerPeriod]);
    return widths;
}

// System clock cycles of one acquisition window.
uint32_t acquisitionCycles(const TdcState& state)
{
    return state.acquisitionTime ? state.acquisitionTime : kDefaultAcquisitionCycles;
}

// 10 ns steps of `cycles` system clock cycles (PixelModel's rates are per
// step).
double stepsOf(double cycles, uint32_t clockMHz)
{
    return cycles * 100.0 / clockMHz;
}

// Buffers reused from pixel to pixel of a frame.
struct Scratch {
    std::vector<double> raw;
    std::vector<double> mean;
    std::vector<uint32_t> counts;
};

struct PixelContext {
    const TdcState& state;
    const PixelModel& model;
    const std::vector<double>& widths;
    uint32_t seed;
    bool uniformLight;
    uint32_t clockMHz;
    double acquisitions;       // windows summed into this frame
    bool corrected;            // the correction program applies
    Scratch* scratch;
};

// Mean counts of one pixel's raw histogram of `bins` raw bins: the light
// falls on each raw bin in proportion to its width (the floor, and under
// uniform light all of it), the laser peak on top.
void rawMeans(const PixelContext& c, int pixel, uint32_t bins, std::vector<double>& mean)
{
    const double steps = stepsOf(double(acquisitionCycles(c.state)), c.clockMHz) * c.acquisitions;
    const double laser = PixelModel::kPeakRate * c.model.intensity(pixel) * steps;
    const double dark = PixelModel::kDarkRate * steps;
    const double* width = &c.widths[size_t(pixel % kTdcs) * kRawBinsPerPeriod];
    const double peak = laserPeakBin(c.seed, pixel, bins);
    const double norm = 1.0 / (kPeakSigmaBins * std::sqrt(2.0 * kPi));
    mean.resize(bins);
    for (uint32_t b = 0; b < bins; ++b) {
        const double w = width[b % kRawBinsPerPeriod];
        if (c.uniformLight) {
            mean[b] = (laser + dark) * w / bins;
        } else {
            mean[b] = dark * w / bins;
            const double x = (b - peak) / kPeakSigmaBins;
            if (std::fabs(x) < kPeakReachSigmas)
                mean[b] += laser * norm * std::exp(-0.5 * x * x);
        }
    }
}

// Whether the correction program in the engine applies to its histograms:
// it decoded, and its segments of input bins make up the raw length.
bool correctionApplies(const TdcState& state)
{
    const CorrectionMap& map = state.correction;
    return map.valid && uint64_t(map.inBins) * state.segments() == state.rawLengthBins();
}

// One pixel's histogram of 2 x words bins, packed two bins per word. With
// the correction applying, the raw histogram passes it first; without, the
// histogram's bins are the raw bins.
void histogramWords(const PixelContext& c, int pixel, std::mt19937& rng, uint32_t words,
                    uint32_t* out)
{
    const uint32_t bins = 2 * words;
    std::vector<double>& mean = c.scratch->mean;
    if (c.corrected) {
        std::vector<double>& raw = c.scratch->raw;
        rawMeans(c, pixel, c.state.rawLengthBins(), raw);
        mean.resize(bins);
        applyCorrection(c.state.correction, pixel, raw, c.state.segments(), mean);
    } else {
        rawMeans(c, pixel, bins, mean);
    }
    const uint32_t rotation = c.state.rotation(pixel) % bins;

    // Bins of the histogram, then shown rotated: bin j shows bin
    // j + rotation, so a peak moves back by the rotation.
    std::vector<uint32_t>& counts = c.scratch->counts;
    counts.resize(bins);
    for (uint32_t b = 0; b < bins; ++b)
        counts[b] = countOf(mean[b], rng);
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t lo = counts[(2 * w + rotation) % bins];
        const uint32_t hi = counts[(2 * w + 1 + rotation) % bins];
        out[w] = lo | hi << 16;
    }
}

// One pixel's timestamps of one window: `words` slots.
void timestampWords(const PixelContext& c, int pixel, std::mt19937& rng, uint32_t words,
                    bool first, uint32_t* out)
{
    const uint32_t window = acquisitionCycles(c.state);
    const double steps = stepsOf(double(window), c.clockMHz);
    const uint32_t arrivals = poissonCount(c.model.eventsPerStep(pixel) * steps, rng);
    const uint32_t kept = std::min(arrivals, words);

    // The earliest (or latest) `kept` of `arrivals` uniform arrival times,
    // drawn one after another as order statistics.
    std::vector<double> times(kept);
    double edge = first ? 0.0 : 1.0;
    for (uint32_t i = 0; i < kept; ++i) {
        const double remaining = double(arrivals - i);
        const double v = std::pow(uniformOpen(rng), 1.0 / remaining);
        edge = first ? edge + (1.0 - edge) * (1.0 - v) : edge * v;
        times[i] = edge;
    }
    if (!first)
        std::reverse(times.begin(), times.end());

    for (uint32_t i = 0; i < words; ++i) {
        if (i < kept) {
            const uint32_t t = std::min(uint32_t(times[i] * window), window - 1);
            out[i] = kTimestampFlag | (t & kTimestampMask);
        } else {
            out[i] = 0;
        }
    }
}

}  // namespace

uint32_t engineClockMHz(uint32_t clockCode)
{
    switch (clockCode & 0x3) {
    case 0: return 133;
    case 3: return 80;
    default: return 100;
    }
}

std::vector<int> framePixels(const TdcState& state, bool readBack)
{
    std::vector<int> pixels;
    int from = 0;
    int to = kTdcModules;
    if (readBack || !state.multiplexerSwitches()) {
        from = int(state.multiplexer & 0x3) * 64;
        to = from + 64;
    }
    for (int p = from; p < to; ++p)
        if (!state.masked(p))
            pixels.push_back(p);
    return pixels;
}

double rawBinWidth(uint32_t seed, int tdc, int bin)
{
    double widths[kRawBinsPerPeriod];
    tdcWidths(seed, tdc % kTdcs, widths);
    return widths[bin % kRawBinsPerPeriod];
}

double laserPeakBin(uint32_t seed, int pixel, uint32_t bins)
{
    // A slow drift across the sensor plus a small offset of each pixel.
    std::mt19937 rng = stream(seed, PeakSkew, uint64_t(pixel));
    std::uniform_real_distribution<double> offset(-2.5, 2.5);
    const double drift = 4.0 * (pixel - 127.5) / 127.5;
    const double centre = 0.3 * bins + drift + offset(rng);
    return std::clamp(centre, 0.0, bins > 0 ? double(bins - 1) : 0.0);
}

std::vector<uint32_t> generateFrameWords(const TdcState& state, const FrameRequest& request,
                                         uint32_t seed, bool uniformLight)
{
    std::vector<uint32_t> words(request.words, 0);
    const std::vector<int> pixels = framePixels(state, request.readBack);
    const uint32_t perPixel = state.histogramWords;
    const uint64_t frameLength = uint64_t(pixels.size()) * perPixel;
    if (frameLength == 0 || words.empty())
        return words;

    const uint64_t frames = (words.size() + frameLength - 1) / frameLength;
    // Cycles of one group: with the multiplexer switching, each cycle serves
    // one of the four groups.
    const bool switching = state.multiplexerSwitches() && !request.readBack;
    const uint64_t cycles = std::max<uint32_t>(request.cycles, 1);
    const uint64_t windows = request.readBack ? 1 : std::max<uint64_t>(switching ? cycles / 4 : cycles, 1);
    const double acquisitions = double(std::max<uint64_t>(windows / frames, 1));

    const PixelModel model(seed);
    const std::vector<double> widths = widthTable(seed);
    Scratch scratch;
    const PixelContext context{state, model, widths, seed, uniformLight,
                               engineClockMHz(state.systemClockCode()), acquisitions,
                               correctionApplies(state), &scratch};
    const int mode = state.memoryMode();

    std::vector<uint32_t> one(perPixel);
    size_t at = 0;
    for (uint64_t f = 0; f < frames && at < words.size(); ++f) {
        for (int pixel : pixels) {
            if (at >= words.size())
                break;
            std::mt19937 rng = stream(seed, PixelData, request.startIndex, f, uint64_t(pixel));
            if (mode == 0)
                histogramWords(context, pixel, rng, perPixel, one.data());
            else
                timestampWords(context, pixel, rng, perPixel, mode == 2, one.data());
            const size_t n = std::min<size_t>(perPixel, words.size() - at);
            std::copy(one.begin(), one.begin() + std::ptrdiff_t(n), words.begin() + std::ptrdiff_t(at));
            at += n;
        }
    }
    return words;
}

uint32_t waitCycleWord(const TdcState& state, const FrameRequest& request, uint32_t seed)
{
    std::mt19937 rng = stream(seed, WaitJitter, request.startIndex);
    const uint32_t jitter = rng() % kArbitrationCycles;
    if (request.readBack)
        return jitter;
    const uint32_t clockMHz = engineClockMHz(state.systemClockCode());
    const double outNs = double(request.words) * kNsPerWordOut;
    const double acquireNs = double(std::max<uint32_t>(request.cycles, 1))
                             * double(acquisitionCycles(state)) * 1000.0 / clockMHz;
    const double lostCycles = std::max(0.0, outNs - acquireNs) * clockMHz / 1000.0;
    const double total = std::min(lostCycles + jitter, 4294967295.0);
    return uint32_t(total);
}

}  // namespace sim
