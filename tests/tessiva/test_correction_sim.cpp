// The simulated TDC engine's reading of the correction program, against the
// correction engine that writes it: the decoded commit counts and fraction
// bytes are those of the bin codes; the decoded program turns the raw
// histogram of uniform light into a flat one, within the 8-bit fractions;
// and the engine applies the program written to it only while it fits the
// raw length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "board.h"
#include "correctionmap.h"
#include "framegen.h"
#include "tdccorrection.h"
#include "unit_tdc.h"

namespace {

constexpr uint32_t kSeed = 7;

// Width of raw bin `bin` of TDC `tdc` on the simulated board, relative to
// an even bin; the patterns are worked out once.
double width(int tdc, uint32_t bin)
{
    static const std::vector<std::vector<double>> table = [] {
        std::vector<std::vector<double>> t(64);
        for (int tdc = 0; tdc < 64; ++tdc)
            for (int b = 0; b < sim::kRawBinsPerPeriod; ++b)
                t[size_t(tdc)].push_back(sim::rawBinWidth(kSeed, tdc, b));
        return t;
    }();
    return table[size_t(tdc % 64)][bin % sim::kRawBinsPerPeriod];
}

// What uniform light leaves in each raw bin of every pixel: counts in
// proportion to the simulated bin widths, `perWidth` for an even bin.
std::vector<uint64_t> uniformDensity(uint32_t rawLength, double perWidth)
{
    std::vector<uint64_t> d(size_t(256) * rawLength);
    for (int p = 0; p < 256; ++p)
        for (uint32_t w = 0; w < rawLength; ++w)
            d[size_t(p) * rawLength + w] =
                uint64_t(std::llround(perWidth * width(p, w)));
    return d;
}

// The engine's correction memory after the program block: the entries'
// words without header, address, memory select and end word.
std::vector<uint32_t> memoryWords(const TdcCorrection& c)
{
    const std::vector<uint32_t>& w = c.programWords();
    return std::vector<uint32_t>(w.begin() + 3, w.end() - 1);
}

uint32_t fieldAt(const std::string& code, size_t from)
{
    return uint32_t(std::stoul(code.substr(from, 8), nullptr, 2));
}

struct CorrectionSetup {
    const char* name;
    uint32_t rawLength;
    uint32_t segments;
    uint32_t outBins;
    bool perPixel;
};

const CorrectionSetup kSetups[] = {
    {"one segment per TDC", 700, 1, 480, false},
    // The widest raw bin (5.2 even bins) then holds nearly 4 boundaries.
    {"more output bins per input bin", 700, 1, 520, false},
    {"four segments per pixel", 560, 4, 100, true},
};

TdcCorrection calibrated(const CorrectionSetup& s)
{
    TdcCorrection c;
    c.compute(uniformDensity(s.rawLength, 100000.0), s.rawLength, s.segments, s.outBins,
              s.perPixel);
    c.generateProgram();
    return c;
}

// Raw means of one pixel under uniform light: the bin widths.
std::vector<double> rawWidths(int pixel, uint32_t rawLength)
{
    std::vector<double> raw(rawLength);
    for (uint32_t w = 0; w < rawLength; ++w)
        raw[w] = width(pixel, w);
    return raw;
}

}  // namespace

TEST(SimCorrection, DecodesWhatTheProgramEncodes)
{
    uint32_t mostCommits = 0;
    for (const CorrectionSetup& s : kSetups) {
        SCOPED_TRACE(s.name);
        const TdcCorrection c = calibrated(s);
        ASSERT_GT(c.programSize(), 0u);
        const sim::CorrectionMap map = sim::decodeCorrection(memoryWords(c));
        ASSERT_TRUE(map.valid) << map.problem;
        ASSERT_EQ(map.channels, c.channels.size());
        ASSERT_EQ(map.inBins, c.inBinsPerSegment);
        for (uint32_t ch = 0; ch < map.channels; ++ch) {
            const TdcChannel& tc = c.channels[ch];
            uint32_t commits = 0;
            for (uint32_t k = 0; k < map.inBins; ++k) {
                const sim::CorrectionBin& b = map.bins[size_t(ch) * map.inBins + k];
                const std::string& code = tc.code[k];
                ASSERT_EQ(b.commits, tc.commitCount[k]) << ch << " " << k;
                if (b.commits == 1) {
                    EXPECT_EQ(b.z, fieldAt(code, 0));
                } else if (b.commits >= 2) {
                    EXPECT_EQ(b.x, fieldAt(code, 0));
                    EXPECT_EQ(b.z, fieldAt(code, 8));
                }
                commits += b.commits;
                mostCommits = std::max<uint32_t>(mostCommits, b.commits);
            }
            EXPECT_EQ(map.outBins[ch], commits);
            EXPECT_EQ(commits, s.outBins);
        }
    }
    EXPECT_GE(mostCommits, 3u) << "the setups should exercise the x and z bytes and inner bins";

    // The identity program maps every bin onto itself.
    TdcCorrection identity;
    identity.reset();
    const sim::CorrectionMap map = sim::decodeCorrection(memoryWords(identity));
    ASSERT_TRUE(map.valid) << map.problem;
    EXPECT_EQ(map.inBins, 140u);
    const std::vector<double> raw = rawWidths(3, 140);
    std::vector<double> out(140);
    sim::applyCorrection(map, 3, raw, 1, out);
    EXPECT_EQ(out, raw);
}

TEST(SimCorrection, RefusesDamagedPrograms)
{
    TdcCorrection identity;
    identity.reset();
    const std::vector<uint32_t> good = memoryWords(identity);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
    };
    std::vector<uint32_t> unknownCode = good;
    unknownCode[2] = (unknownCode[2] & ~0xFFu) | 0xFF;   // first record code of channel 0
    std::vector<uint32_t> oneChannelShort = good;
    oneChannelShort.resize(good.size() - 27 * 3);        // 63 channels
    std::vector<uint32_t> unclosed = good;
    unclosed.back() = 0;
    unclosed[unclosed.size() - 3] &= ~0x10u;
    const Case cases[] = {
        {"empty", {}},
        {"not whole entries", std::vector<uint32_t>(good.begin(), good.end() - 1)},
        {"unknown record code", unknownCode},
        {"63 channels", oneChannelShort},
        {"last channel not closed", unclosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::CorrectionMap map = sim::decodeCorrection(c.words);
        EXPECT_FALSE(map.valid);
        EXPECT_FALSE(map.problem.empty());
        std::vector<double> out(10, 5.0);
        sim::applyCorrection(map, 0, std::vector<double>(140, 1.0), 1, out);
        EXPECT_EQ(out, std::vector<double>(10, 0.0));
    }
}

// The decoded program spreads each raw bin over the output bins it
// overlaps; with uniform light every output bin then gets the same share.
// Truncating a fraction to 8 bits moves less than 1/256 of an input bin
// across each cut, so no output bin may be off by more than two such
// steps of the widest input bin.
TEST(SimCorrection, UniformLightComesOutFlatWithinTheFractions)
{
    for (const CorrectionSetup& s : kSetups) {
        SCOPED_TRACE(s.name);
        const TdcCorrection c = calibrated(s);
        const sim::CorrectionMap map = sim::decodeCorrection(memoryWords(c));
        ASSERT_TRUE(map.valid) << map.problem;
        for (int pixel : {0, 77, 255}) {
            const std::vector<double> raw = rawWidths(pixel, s.rawLength);
            std::vector<double> out(size_t(s.segments) * s.outBins);
            sim::applyCorrection(map, pixel, raw, s.segments, out);

            const double total = std::accumulate(raw.begin(), raw.end(), 0.0);
            EXPECT_NEAR(std::accumulate(out.begin(), out.end(), 0.0), total, 1e-9 * total)
                << "nothing is lost or made up";
            const double mean = total / double(out.size());
            const double widest = *std::max_element(raw.begin(), raw.end());
            const double allowed = 2.0 * widest / 256.0;
            const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
            EXPECT_LT(mean - *lo, allowed) << pixel;
            EXPECT_LT(*hi - mean, allowed) << pixel;
            // Far flatter than what went in.
            const auto [rawLo, rawHi] = std::minmax_element(raw.begin(), raw.end());
            EXPECT_GT(*rawHi / *rawLo, 2.0);
            EXPECT_LT(*hi / *lo, 1.06);
        }
    }
}

// Through the frame generator: a program applies while its input bins and
// the engine's segments make up the raw length; otherwise the histogram
// holds raw bins.
TEST(SimCorrection, EngineAppliesTheProgramThatFitsTheRawLength)
{
    const CorrectionSetup s = kSetups[0];
    const TdcCorrection c = calibrated(s);
    sim::TdcState state;
    state.engineWord = 0x50000001u | ((s.rawLength / 2 - 1) << 7);
    state.histogramWords = s.outBins / 2;
    state.acquisitionTime = 200000000;
    for (auto& m : state.moduleWords)
        m = 0x40000000u;
    state.correctionWords = memoryWords(c);
    state.correction = sim::decodeCorrection(state.correctionWords);

    sim::FrameRequest request;
    request.words = 256 * state.histogramWords;
    request.cycles = 4;
    // Chi-square per bin of pixel 128's histogram against a flat one, and
    // its mean count.
    double mean = 0;
    auto flatness = [&](const sim::TdcState& st) {
        const std::vector<uint32_t> words = sim::generateFrameWords(st, request, kSeed, true);
        std::vector<double> bins;
        for (uint32_t w = 128 * st.histogramWords; w < 129 * st.histogramWords; ++w) {
            bins.push_back(words[w] & 0xFFFF);
            bins.push_back(words[w] >> 16);
        }
        mean = std::accumulate(bins.begin(), bins.end(), 0.0) / double(bins.size());
        double chi2 = 0;
        for (double b : bins)
            chi2 += (b - mean) * (b - mean) / mean;
        EXPECT_GT(mean, 50.0) << "too few counts to tell";
        return chi2 / double(bins.size() - 1);
    };
    // Poisson noise alone gives 1 with a spread of sqrt(2 / dof); the 8-bit
    // fractions may move each output bin's mean by up to eps of it (two
    // steps of 1/256 of the widest input bin, against an output bin), which
    // adds up to mean x eps^2.
    const double dof = s.outBins - 1;
    const double noise = 1.0 + 6.0 * std::sqrt(2.0 / dof);
    const std::vector<double> widths = rawWidths(128, s.rawLength);
    const double outputWidth =
        std::accumulate(widths.begin(), widths.end(), 0.0) / double(s.outBins);
    const double eps = 2.0 * *std::max_element(widths.begin(), widths.end()) / 256.0 / outputWidth;
    const double corrected = flatness(state);
    EXPECT_LT(corrected, noise + mean * eps * eps) << "mean " << mean << ", eps " << eps;

    // Another raw length: the program does not apply.
    sim::TdcState otherRaw = state;
    otherRaw.engineWord = 0x50000001u | ((600 / 2 - 1) << 7);
    EXPECT_GT(flatness(otherRaw), 5.0);
    // The identity program does not fit 700 raw bins either.
    TdcCorrection identity;
    identity.reset();
    sim::TdcState reset = state;
    reset.correctionWords = memoryWords(identity);
    reset.correction = sim::decodeCorrection(reset.correctionWords);
    EXPECT_GT(flatness(reset), 5.0);
}
