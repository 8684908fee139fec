// The calibration against TDCs whose bin widths are known: uniform hits over
// uneven bins must give back the true bin edges, a correction that makes the
// histogram of further hits flat, and a program that carries the codes.
#include "programmodel.h"
#include "tdccorrection.h"
#include "tdctestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t tdcs = 64;
constexpr std::size_t rawBins = 140;          // per 2500 ps period
constexpr double periodPs = 2500.0;
constexpr std::uint32_t outBins = 100;        // 25 ps each
constexpr std::uint64_t hitsPerPart = 500000000;  // per pixel and segment
constexpr std::uint64_t calibrationHits = 8 * hitsPerPart;  // per TDC
constexpr std::uint64_t testHits = 1000000;   // per TDC, for the flatness check

struct Tdc {
    std::vector<double> widths;  // ps, 140 bins summing to one period
    std::vector<double> edges;   // ps, 141 edges from 0 to 2500
};

double uniform01(std::mt19937_64 &rng)
{
    return double(rng() >> 11) * 0x1.0p-53;
}

// Bin widths between half and one and a half times the nominal bin, a fixed
// pattern per TDC.
std::vector<Tdc> makeTdcs(std::mt19937_64 &rng)
{
    std::vector<Tdc> result(tdcs);
    for (Tdc &tdc : result) {
        double sum = 0.0;
        for (std::size_t k = 0; k < rawBins; ++k) {
            tdc.widths.push_back(0.5 + uniform01(rng));
            sum += tdc.widths.back();
        }
        tdc.edges.push_back(0.0);
        for (double &w : tdc.widths) {
            w = w / sum * periodPs;
            tdc.edges.push_back(tdc.edges.back() + w);
        }
    }
    return result;
}

// Bin counts of `hits` hits uniform over the period: the multinomial
// distribution of the bins' shares, drawn bin by bin.
std::vector<std::uint64_t> uniformHits(const Tdc &tdc, std::uint64_t hits, std::mt19937_64 &rng)
{
    std::vector<std::uint64_t> counts(rawBins, 0);
    std::uint64_t left = hits;
    double massLeft = 1.0;
    for (std::size_t k = 0; k + 1 < rawBins && left > 0; ++k) {
        const double p = tdc.widths[k] / periodPs;
        const double share = std::min(1.0, p / massLeft);
        counts[k] = std::binomial_distribution<std::uint64_t>(left, share)(rng);
        left -= counts[k];
        massLeft -= p;
    }
    counts[rawBins - 1] += left;
    return counts;
}

// Density of two periods (2 segments of 140 bins) in each of a TDC's four
// pixels.
std::vector<std::uint64_t> densityOf(const std::vector<Tdc> &tdcList, std::mt19937_64 &rng)
{
    const std::size_t rawLength = 2 * rawBins;
    std::vector<std::uint64_t> density(256 * rawLength, 0);
    for (std::size_t t = 0; t < tdcs; ++t)
        for (std::size_t pixel = t; pixel < 256; pixel += 64)
            for (std::size_t segment = 0; segment < 2; ++segment) {
                const std::vector<std::uint64_t> counts = uniformHits(tdcList[t], hitsPerPart, rng);
                std::copy(counts.begin(), counts.end(),
                          density.begin() + pixel * rawLength + segment * rawBins);
            }
    return density;
}

// Spreads raw counts over the output bins as the FPGA does: x to the bin's
// first output bin, equal shares of the rest to the whole output bins inside
// it, z to the output bin after its last commit; a bin without commits goes
// whole to the output bin it lies in.
std::vector<double> corrected(const TdcChannel &ch, const std::vector<std::uint64_t> &raw)
{
    std::vector<double> out(outBins, 0.0);
    auto add = [&out](std::size_t index, double amount) {
        if (amount == 0.0)
            return;
        ASSERT_LT(index, out.size());
        out[index] += amount;
    };
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const double n = double(raw[k]);
        const std::uint32_t commits = ch.commitCount[k];
        const std::size_t first = ch.firstBin[k];
        const TdcFactor &f = ch.factors[k][0];
        if (commits == 0) {
            add(first, n);
            continue;
        }
        add(first, n * f.x);
        const double inner = commits > 1 ? (1.0 - f.x - f.z) / (commits - 1) : 0.0;
        for (std::uint32_t j = 1; j < commits; ++j)
            add(first + j, n * inner);
        add(first + commits, n * f.z);
    }
    return out;
}

class TdcPhysics : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::mt19937_64 rng(20240611);
        tdcList = new std::vector<Tdc>(makeTdcs(rng));
        correction = new TdcCorrection;
        correction->compute(densityOf(*tdcList, rng), 2 * rawBins, 2, outBins, false);
        testRng = new std::mt19937_64(rng());
    }
    static void TearDownTestSuite()
    {
        delete tdcList;
        delete correction;
        delete testRng;
    }
    static std::vector<Tdc> *tdcList;
    static TdcCorrection *correction;
    static std::mt19937_64 *testRng;
};

std::vector<Tdc> *TdcPhysics::tdcList = nullptr;
TdcCorrection *TdcPhysics::correction = nullptr;
std::mt19937_64 *TdcPhysics::testRng = nullptr;

// Each position is the share of hits below the bin, so it scatters around
// the true edge by the binomial error of that share (6 sigma: some 9000
// checks must pass for any standard library's random draws).
TEST_F(TdcPhysics, BinPositionsMatchTheTrueEdges)
{
    ASSERT_EQ(correction->channels.size(), tdcs);
    ASSERT_EQ(correction->inBinsPerSegment, rawBins);
    const double n = double(calibrationHits);
    for (std::size_t t = 0; t < tdcs; ++t) {
        const Tdc &tdc = (*tdcList)[t];
        const TdcChannel &ch = correction->channels[t];
        EXPECT_EQ(ch.total, calibrationHits);
        for (std::size_t k = 0; k < rawBins; ++k) {
            const double below = tdc.edges[k] / periodPs;
            const double share = tdc.widths[k] / periodPs;
            const double positionError = periodPs * std::sqrt(below * (1 - below) / n);
            const double sizeError = periodPs * std::sqrt(share * (1 - share) / n);
            EXPECT_NEAR(ch.position[k], tdc.edges[k], 6 * positionError + 1e-9)
                << "TDC " << t << ", bin " << k;
            EXPECT_NEAR(ch.size[k], tdc.widths[k], 6 * sizeError + 1e-9)
                << "TDC " << t << ", bin " << k;
        }
    }
    double widest = 0.0;
    for (const Tdc &tdc : *tdcList)
        widest = std::max(widest, *std::max_element(tdc.widths.begin(), tdc.widths.end()));
    EXPECT_NEAR(correction->largestBinSize, widest, 0.1);
}

// Fresh hits, corrected: every output bin holds its share of the hits within
// Poisson noise, while the raw histogram is far from flat.
TEST_F(TdcPhysics, CorrectedHistogramIsFlat)
{
    const double mean = double(testHits) / outBins;
    const double rawMean = double(testHits) / rawBins;
    double chiSquare = 0.0;
    double rawChiSquare = 0.0;
    for (std::size_t t = 0; t < tdcs; ++t) {
        const std::vector<std::uint64_t> raw = uniformHits((*tdcList)[t], testHits, *testRng);
        for (std::uint64_t r : raw)
            rawChiSquare += (double(r) - rawMean) * (double(r) - rawMean) / rawMean;
        const std::vector<double> out = corrected(correction->channels[t], raw);
        double sum = 0.0;
        for (std::size_t j = 0; j < out.size(); ++j) {
            EXPECT_NEAR(out[j], mean, 6 * std::sqrt(mean)) << "TDC " << t << ", output bin " << j;
            chiSquare += (out[j] - mean) * (out[j] - mean) / mean;
            sum += out[j];
        }
        EXPECT_NEAR(sum, double(testHits), 1e-6 * double(testHits)) << "TDC " << t;
    }
    EXPECT_LT(chiSquare / (tdcs * outBins), 1.2);
    EXPECT_GT(rawChiSquare / (tdcs * rawBins), 100.0);
}

// The program of this calibration, read back record by record, gives every
// channel's codes, and its control bytes let the FPGA's walk take them.
TEST_F(TdcPhysics, ProgramCarriesTheCodes)
{
    TdcCorrection t = *correction;
    CerrCapture err;
    t.generateProgram();
    EXPECT_EQ(err.text(), "");
    ASSERT_GT(t.programSize(), 0u);
    ASSERT_LE(t.programSize(), TdcCorrection::maxProgramSize);
    ASSERT_EQ(t.programWords().size(), 3 * t.programSize() + 4);

    std::size_t start = 0;
    for (std::size_t c = 0; c < tdcs; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        std::size_t end = start;
        while (end < t.programSize() && !(t.entryControl[end] & 0x10))
            ++end;
        ASSERT_LT(end, t.programSize());
        ++end;
        const std::vector<std::uint64_t> entries(t.entries.begin() + start, t.entries.begin() + end);
        std::vector<std::string> codes;
        ASSERT_TRUE(decodeChannel(entries, rawBins / 2, codes));
        EXPECT_EQ(codes, t.channels[c].code);

        std::vector<Record> records;
        for (std::size_t i = 0; i < codes.size(); i += 2)
            records.push_back({0, 8 + prefixBits(codes[i].substr(codes[i].size() - 3))
                                      + prefixBits(codes[i + 1].substr(codes[i + 1].size() - 3))});
        std::vector<std::uint8_t> control = controlBytes(records);
        if (c + 1 == tdcs)
            control[control.size() - 4] |= 0x80;
        EXPECT_EQ(std::vector<std::uint8_t>(t.entryControl.begin() + start,
                                            t.entryControl.begin() + end),
                  control);
        start = end;
    }
    EXPECT_EQ(start, t.programSize());
}

}  // namespace
