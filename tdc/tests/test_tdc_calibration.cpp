// Calibration from a density histogram: folding, the walk over the bins, the
// closing of a segment, and the fallbacks to the identity correction.
#include "tdccorrection.h"
#include "tdctestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Sizes in units of 1/16 of a 250 ps segment (15.625 ps), chosen so that
// every position, size and fraction below is exact in binary and has at most
// three decimals. With 8 output bins a boundary falls every 2 units.
//   bin 1 spans 1..9 and holds four boundaries (2, 4, 6, 8);
//   bin 2 ends on the boundary 10, which goes to bin 4 (bin 3 is empty), x = 0;
//   bin 5 is cut in half by 12; bin 7 ends on 14, which goes to bin 8;
//   the boundary 16 is the segment's end, closed by the last bin.
const std::vector<std::uint64_t> exactUnits = {1, 8, 1, 0, 1, 2, 0, 1, 1, 0, 0, 0, 0, 1};

std::vector<std::uint64_t> scaled(const std::vector<std::uint64_t> &units, std::uint64_t factor)
{
    std::vector<std::uint64_t> result;
    for (std::uint64_t u : units)
        result.push_back(u * factor);
    return result;
}

// 28 raw bins in 2 segments: m = 14 and a segment of exactly 250 ps.
TdcCorrection exactCalibration()
{
    TdcCorrection t;
    t.compute(tdcDensity(scaled(exactUnits, 4), 28, 2), 28, 2, 8, false);
    return t;
}

void expectInvariants(const TdcCorrection &t, std::size_t channels, std::size_t m,
                      std::uint32_t outBins)
{
    ASSERT_EQ(t.channels.size(), channels);
    for (const TdcChannel &ch : t.channels) {
        EXPECT_EQ(ch.position.size(), m);
        EXPECT_EQ(ch.size.size(), m);
        EXPECT_EQ(ch.firstBin.size(), m);
        EXPECT_EQ(ch.commitCount.size(), m);
        EXPECT_EQ(ch.code.size(), m);
        ASSERT_EQ(ch.factors.size(), m);
        for (const auto &list : ch.factors)
            EXPECT_EQ(list.size(), 1u);
        EXPECT_EQ(ch.outputBinCount, outBins);
    }
}

TEST(TdcCalibration, ExactCalibrationSavesLineByLine)
{
    CerrCapture err;
    const TdcCorrection t = exactCalibration();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(t.largestBinSize, 125.0);
    EXPECT_EQ(t.rawLength(), 28u);
    EXPECT_EQ(t.outLength(), 16u);

    const std::vector<std::string> block = {
        "Position [ps];Size [ps];First bin;Commit count;Factors;Code;",
        "0.000;15.625;0;0;0.000,0.000,1.000;001;",
        "15.625;125.000;0;4;0.125,0.250,0.125;0001111100011111110;",
        "140.625;15.625;4;0;0.000,0.000,1.000;001;",
        "156.250;0.000;4;0;0.000,0.000,1.000;001;",
        "156.250;15.625;4;1;0.000,0.000,1.000;11111111000;",
        "171.875;31.250;5;1;0.500,0.000,0.500;01111111000;",
        "203.125;0.000;6;0;0.000,0.000,1.000;001;",
        "203.125;15.625;6;0;0.000,0.000,1.000;001;",
        "218.750;15.625;6;1;0.000,0.000,1.000;11111111000;",
        "234.375;0.000;7;0;0.000,0.000,1.000;001;",
        "234.375;0.000;7;0;0.000,0.000,1.000;001;",
        "234.375;0.000;7;0;0.000,0.000,1.000;001;",
        "234.375;0.000;7;0;0.000,0.000,1.000;001;",
        "234.375;15.625;7;1;1.000,0.000,0.000;00000000000;",
        "0-0-0-0-0-0-0-0-0-0-0-0-0;;;;;;",
    };
    const std::vector<std::string> lines = savedLines(t);
    ASSERT_EQ(lines.size(), 1 + 64 * (1 + block.size()));
    EXPECT_EQ(lines[0], "Segments:;2;Input:;14;Output:;8;0");
    for (std::size_t c = 0; c < 64; ++c) {
        const std::size_t at = 1 + c * (1 + block.size());
        EXPECT_EQ(lines[at], "TDC:;" + std::to_string(c) + ";Input bin count;14;Output bin count;8;");
        for (std::size_t i = 0; i < block.size(); ++i)
            EXPECT_EQ(lines[at + 1 + i], block[i]) << "channel " << c << ", line " << i;
    }
}

struct FoldCase {
    const char *name;
    std::uint32_t rawLength;
    std::uint32_t segments;
    bool perPixel;
    std::uint32_t channel;
    std::uint32_t bin;
    std::uint32_t expectedM;
    std::vector<std::size_t> pixels;
    std::vector<std::size_t> rawBins;
};

// Input bin k of a channel sums raw bins k, k + m, ... of the channel's
// pixels: one pixel per channel, or the TDC's pixels t, t + 64, t + 128,
// t + 192.
TEST(TdcCalibration, FoldsSegmentsAndPixelsIntoInputBins)
{
    const std::vector<FoldCase> cases = {
        {"tdc 5 over four segments", 560, 4, false, 5, 3, 140, {5, 69, 133, 197}, {3, 143, 283, 423}},
        {"pixel 200 over four segments", 560, 4, true, 200, 139, 140, {200}, {139, 279, 419, 559}},
        {"remainder folds into bin 0", 20, 3, false, 0, 0, 6, {0, 64, 128, 192}, {0, 6, 12, 18}},
        {"no remainder for bin 2", 20, 3, false, 63, 2, 6, {63, 127, 191, 255}, {2, 8, 14}},
    };
    for (const FoldCase &fc : cases) {
        SCOPED_TRACE(fc.name);
        // Every element distinct, so that a wrong pixel or bin changes the sum.
        std::vector<std::uint64_t> density(256 * std::size_t(fc.rawLength));
        for (std::size_t i = 0; i < density.size(); ++i)
            density[i] = i + 1;
        std::uint64_t expected = 0;
        for (std::size_t p : fc.pixels)
            for (std::size_t w : fc.rawBins)
                expected += density[p * fc.rawLength + w];
        std::uint64_t channelTotal = 0;
        for (std::size_t p : fc.pixels)
            for (std::size_t w = 0; w < fc.rawLength; ++w)
                channelTotal += density[p * fc.rawLength + w];

        TdcCorrection t;
        t.compute(density, fc.rawLength, fc.segments, 10, fc.perPixel);
        EXPECT_EQ(t.inBinsPerSegment, fc.expectedM);
        EXPECT_EQ(t.perPixel, fc.perPixel);
        const TdcChannel &ch = t.channel(fc.channel);
        ASSERT_EQ(ch.counts.size(), fc.expectedM);
        EXPECT_EQ(ch.counts[fc.bin], expected);
        EXPECT_EQ(ch.total, channelTotal);
    }
}

TEST(TdcCalibration, HistogramLengthCheck)
{
    struct Case {
        const char *name;
        std::uint32_t rawLength;
        std::size_t elements;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"exactly 256 x rawLength", 28, 256 * 28, true},
        {"one element short", 28, 256 * 28 - 1, false},
        // 256 x rawLength wraps to 256 in 32 bits.
        {"length whose product wraps in 32 bits", (1u << 24) + 1, 256, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> density(c.elements, 1);
        TdcCorrection t;
        const TdcCorrection before = t;
        CerrCapture err;
        t.compute(density, c.rawLength, 2, 8, false);
        if (c.accepted) {
            EXPECT_EQ(t.rawLength(), c.rawLength);
            expectInvariants(t, 64, c.rawLength / 2, 8);
        } else {
            expectSameCorrection(t, before);
        }
        EXPECT_EQ(err.text(), "");
    }
}

// Whatever was there before, these give the identity correction silently.
TEST(TdcCalibration, FallsBackToIdentity)
{
    struct Case {
        const char *name;
        std::uint32_t rawLength;
        std::uint32_t segments;
        std::vector<std::uint64_t> density;
    };
    std::vector<std::uint64_t> oneTdcDark(256 * 140, 7);
    for (std::size_t pixel : {10, 74, 138, 202})
        for (std::size_t w = 0; w < 140; ++w)
            oneTdcDark[pixel * 140 + w] = 0;
    const std::vector<Case> cases = {
        {"fewer raw bins than segments", 3, 4, std::vector<std::uint64_t>(256 * 3, 5)},
        {"no segments", 140, 0, std::vector<std::uint64_t>(256 * 140, 5)},
        {"no counts at all", 140, 1, std::vector<std::uint64_t>(256 * 140, 0)},
        {"one TDC without counts", 140, 1, oneTdcDark},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TdcCorrection t = exactCalibration();
        CerrCapture err;
        t.compute(c.density, c.rawLength, c.segments, 100, false);
        expectIdentity(t);
        EXPECT_EQ(t.largestBinSize, 0.0);
        EXPECT_EQ(err.text(), "");
    }
}

// Density values whose sums leave 64 bits (a damaged or hand-edited file;
// the page adds "-1" as 2^64 - 1) and a calibration without output bins are
// refused before anything changes: a wrapped total far below one of its
// bins would make that bin wider than the histogram, with some 10^18
// boundaries to cut. Sums that just fit are taken.
TEST(TdcCalibration, RefusesSumsBeyond64BitsAndNoOutputBins)
{
    using Result = TdcCorrection::ComputeResult;
    constexpr std::uint64_t maxSigned = 9223372036854775807u;
    constexpr std::uint64_t minusOne = ~std::uint64_t(0);
    struct Case {
        const char *name;
        bool perPixel;
        std::uint32_t outBins;
        std::vector<std::pair<std::size_t, std::uint64_t>> values;  // element, value
        Result result;
        std::string messages;
    };
    const std::string wraps = "Error: density sums exceed 64 bits\n";
    // Pixel 64 shares TDC 0 with pixel 0.
    const std::size_t pixel64 = 64 * 140;
    const std::vector<Case> cases = {
        {"two values of 2^63 - 1 in one channel", false, 100, {{0, maxSigned}, {1, maxSigned}},
         Result::SumsOverflow, wraps},
        {"the same per pixel", true, 100, {{0, maxSigned}, {1, maxSigned}}, Result::SumsOverflow,
         wraps},
        {"a -1 in a pixel's histogram", true, 100, {{5, minusOne}}, Result::SumsOverflow, wraps},
        {"a -1 that the TDC's other pixels wrap back to a small count", false, 100,
         {{pixel64, minusOne}}, Result::SumsOverflow, wraps},
        {"-1 values in every bin of a pixel", true, 100, {}, Result::SumsOverflow, wraps},
        {"no output bins", false, 0, {}, Result::NoOutputBins, "Error: too few commits\n"},
        {"a total of exactly 2^64 - 1", true, 4, {{0, minusOne - 139 * 1000}}, Result::Calibrated,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> density(256 * 140, 1000);
        for (const auto &[at, value] : c.values)
            density[at] = value;
        if (c.values.empty() && c.outBins != 0)
            std::fill(density.begin() + 3 * 140, density.begin() + 4 * 140, minusOne);
        TdcCorrection t = exactCalibration();
        const TdcCorrection before = t;
        CerrCapture err;
        EXPECT_EQ(t.compute(density, 140, 1, c.outBins, c.perPixel), c.result);
        if (c.result == Result::Calibrated) {
            // The one bin is the whole segment: at most the segment's
            // boundaries to cut, and no bin beyond its end.
            EXPECT_EQ(t.rawLength(), 140u);
            expectInvariants(t, 256, 140, c.outBins);
            EXPECT_LE(t.largestBinSize, 2500.0);
            EXPECT_GT(t.largestBinSize, 2499.0);
        } else {
            expectSameCorrection(t, before);
            EXPECT_EQ(err.text(), c.messages);
        }
    }
}

// Ordinary data report a calibration, also when it falls back to the
// identity; too short a histogram reports that nothing changed.
TEST(TdcCalibration, ReportsWhatItDid)
{
    using Result = TdcCorrection::ComputeResult;
    TdcCorrection t;
    CerrCapture err;
    EXPECT_EQ(t.compute(std::vector<std::uint64_t>(256 * 140, 7), 140, 1, 100, false),
              Result::Calibrated);
    EXPECT_EQ(t.compute(std::vector<std::uint64_t>(256 * 140, 0), 140, 1, 100, false),
              Result::Calibrated);
    expectIdentity(t);
    EXPECT_EQ(t.compute(std::vector<std::uint64_t>(256 * 140 - 1, 7), 140, 1, 100, false),
              Result::TooShort);
    EXPECT_EQ(err.text(), "");
}

// All counts in one bin: that bin is the whole segment and holds 7 or 8
// boundaries, more than a code can carry. Its code is never built, so the
// program cannot be made from it.
TEST(TdcCalibration, BinHoldingTheWholeSegment)
{
    struct Case {
        std::size_t bin;
        std::uint32_t commits;
        std::size_t messagesPerChannel;
    };
    for (const Case &c : {Case{5, 7, 1}, Case{13, 8, 2}}) {
        SCOPED_TRACE("bin " + std::to_string(c.bin));
        std::vector<std::uint64_t> counts(14, 0);
        counts[c.bin] = 3;
        TdcCorrection t;
        CerrCapture err;
        t.compute(tdcDensity(counts, 14, 1), 14, 1, 8, false);
        const std::vector<std::string> lines = err.lines();
        ASSERT_EQ(lines.size(), 64 * c.messagesPerChannel);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "Error: bin too large (" + std::to_string(i / c.messagesPerChannel)
                                    + ", " + std::to_string(c.bin) + ")");
        expectInvariants(t, 64, 14, 8);
        for (const TdcChannel &ch : t.channels) {
            for (std::size_t k = 0; k < 14; ++k)
                EXPECT_EQ(ch.size[k], k == c.bin ? 250.0 : 0.0);
            EXPECT_EQ(ch.commitCount[c.bin], c.commits);
            EXPECT_EQ(ch.code[c.bin], "");
        }
        EXPECT_EQ(t.largestBinSize, 250.0);

        const std::vector<std::uint32_t> before = t.words;
        CerrCapture programErr;
        t.generateProgram();
        // The missing pair is named once per generation, first; packing the
        // shortened streams then fails as well.
        const std::vector<std::string> programLines = programErr.lines();
        ASSERT_FALSE(programLines.empty());
        EXPECT_EQ(programLines.front(), "Error 1 in code translation: 001");
        EXPECT_EQ(std::count(programLines.begin(), programLines.end(), programLines.front()), 1);
        EXPECT_EQ(t.programSize(), 0u);
        EXPECT_EQ(t.words, before);
    }
}

// Twelve bins of 1 and 2 counts and a wide one, 23 counts in all, over
// 5 output bins: the rounded bin sizes add up to a little more than the
// segment, so the walk crosses the segment's end inside bin 12. That commit
// is taken back, its inner part joins the part after it, and the empty last
// bin closes the segment instead.
TEST(TdcCalibration, EndBoundaryCrossedByRoundingIsTakenBack)
{
    const std::vector<std::uint64_t> counts = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 5, 0};
    TdcCorrection t;
    CerrCapture err;
    t.compute(tdcDensity(counts, 14, 1), 14, 1, 5, false);
    EXPECT_EQ(err.text(), "");
    expectInvariants(t, 64, 14, 5);
    const TdcChannel &ch = t.channel(0);
    std::uint32_t commits = 0;
    for (std::uint32_t c : ch.commitCount)
        commits += c;
    EXPECT_EQ(commits, 5u);
    EXPECT_EQ(ch.commitCount[12], 1u);
    const TdcFactor &wide = ch.factors[12][0];
    EXPECT_EQ(wide.y, 0.0);
    EXPECT_NEAR(wide.x, 0.08, 1e-12);
    EXPECT_NEAR(wide.z, 0.92, 1e-12);
    EXPECT_EQ(ch.code[12], "11101011000");
    EXPECT_EQ(ch.commitCount[13], 1u);
    EXPECT_EQ(ch.factors[13][0].x, 1.0);
    EXPECT_EQ(ch.factors[13][0].z, 0.0);
    EXPECT_EQ(ch.code[13], "00000000000");
}

// The last bin spans 12..16 units and is crossed at 12 and 14; the segment's
// end adds its third commit, and the part after 14 becomes a whole output bin.
TEST(TdcCalibration, SegmentEndClosesLastOutputBin)
{
    const std::vector<std::uint64_t> units = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 4};
    TdcCorrection t;
    CerrCapture err;
    t.compute(tdcDensity(scaled(units, 2), 14, 1), 14, 1, 8, false);
    EXPECT_EQ(err.text(), "");
    const TdcChannel &ch = t.channel(0);
    EXPECT_EQ(ch.firstBin[13], 5u);
    EXPECT_EQ(ch.commitCount[13], 3u);
    EXPECT_EQ(ch.factors[13][0].x, 0.0);
    EXPECT_EQ(ch.factors[13][0].y, 1.0);
    EXPECT_EQ(ch.factors[13][0].z, 0.0);
    EXPECT_EQ(ch.code[13], "0000000000000000100");
}

TEST(TdcCalibration, ChannelIndexWrapsAround)
{
    TdcCorrection perTdc;
    EXPECT_EQ(&perTdc.channel(70), &perTdc.channels[6]);

    TdcCorrection perPixel;
    perPixel.compute(std::vector<std::uint64_t>(256 * 14, 1), 14, 1, 14, true);
    ASSERT_EQ(perPixel.channels.size(), 256u);
    EXPECT_EQ(&perPixel.channel(300), &perPixel.channels[44]);
}

TEST(TdcCalibration, LengthsBeforeTheFirstCorrection)
{
    TdcCorrection t;
    EXPECT_EQ(t.rawLength(), 0u);
    EXPECT_EQ(t.segments(), 0u);
    EXPECT_EQ(t.outLength(), 0u);
    expectInvariants(t, 64, 140, 140);
    t.reset();
    expectIdentity(t);
}

// An odd number of input bins still gives a complete calibration.
TEST(TdcCalibration, OddInputBinCount)
{
    TdcCorrection t;
    CerrCapture err;
    t.compute(std::vector<std::uint64_t>(256 * 700, 3), 700, 4, 200, false);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(t.inBinsPerSegment, 175u);
    EXPECT_EQ(t.rawLength(), 700u);
    EXPECT_EQ(t.outLength(), 800u);
    expectInvariants(t, 64, 175, 200);
}

}  // namespace
