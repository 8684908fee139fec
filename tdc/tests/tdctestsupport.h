// Helpers shared by the correction engine's tests.
#pragma once

#include "streamcapture.h"
#include "tdccorrection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// The lines of a text the engine wrote.
inline std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

inline std::string savedText(const TdcCorrection &t)
{
    std::ostringstream out;
    t.save(out);
    return out.str();
}

inline std::vector<std::string> savedLines(const TdcCorrection &t)
{
    return splitLines(savedText(t));
}

inline std::string joinLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

inline std::vector<std::string> programLines(const TdcCorrection &t)
{
    std::ostringstream out;
    t.writeProgram(out);
    return splitLines(out.str());
}

// Per-TDC density histogram of `rawLength` bins per pixel in which every TDC
// sees `counts` (one value per input bin, repeated over the segments). Each
// value sits in one of the TDC's four pixels and one segment, chosen by the
// bin index, so that the folding over pixels and segments is needed to find
// it again.
inline std::vector<std::uint64_t> tdcDensity(const std::vector<std::uint64_t> &counts,
                                             std::uint32_t rawLength, std::uint32_t segments)
{
    std::vector<std::uint64_t> density(256 * std::size_t(rawLength), 0);
    const std::size_t m = counts.size();
    for (std::size_t tdc = 0; tdc < 64; ++tdc)
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t pixel = tdc + 64 * (k % 4);
            const std::size_t segment = k % segments;
            density[pixel * rawLength + segment * m + k] = counts[k];
        }
    return density;
}

// Field-by-field equality of two corrections, exact for every number.
inline void expectSameCorrection(const TdcCorrection &a, const TdcCorrection &b)
{
    EXPECT_EQ(a.perPixel, b.perPixel);
    EXPECT_EQ(a.segmentCount, b.segmentCount);
    EXPECT_EQ(a.inBinsPerSegment, b.inBinsPerSegment);
    EXPECT_EQ(a.outBinsPerSegment, b.outBinsPerSegment);
    EXPECT_EQ(a.largestBinSize, b.largestBinSize);
    EXPECT_EQ(a.entryControl, b.entryControl);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.words, b.words);
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t c = 0; c < a.channels.size(); ++c) {
        const TdcChannel &x = a.channels[c];
        const TdcChannel &y = b.channels[c];
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_EQ(x.total, y.total);
        EXPECT_EQ(x.outputBinCount, y.outputBinCount);
        EXPECT_EQ(x.counts, y.counts);
        EXPECT_EQ(x.position, y.position);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.firstBin, y.firstBin);
        EXPECT_EQ(x.commitCount, y.commitCount);
        EXPECT_EQ(x.code, y.code);
        ASSERT_EQ(x.factors.size(), y.factors.size());
        for (std::size_t k = 0; k < x.factors.size(); ++k) {
            ASSERT_EQ(x.factors[k].size(), y.factors[k].size());
            for (std::size_t i = 0; i < x.factors[k].size(); ++i) {
                EXPECT_EQ(x.factors[k][i].x, y.factors[k][i].x);
                EXPECT_EQ(x.factors[k][i].y, y.factors[k][i].y);
                EXPECT_EQ(x.factors[k][i].z, y.factors[k][i].z);
            }
        }
    }
}

// The identity correction of reset(), with its program.
inline void expectIdentity(const TdcCorrection &t)
{
    EXPECT_FALSE(t.perPixel);
    EXPECT_EQ(t.segments(), 1u);
    EXPECT_EQ(t.rawLength(), 140u);
    EXPECT_EQ(t.outLength(), 140u);
    ASSERT_EQ(t.channels.size(), 64u);
    for (const TdcChannel &ch : t.channels) {
        EXPECT_TRUE(ch.counts.empty());
        EXPECT_EQ(ch.total, 0u);
        EXPECT_EQ(ch.outputBinCount, 140u);
        ASSERT_EQ(ch.code.size(), 140u);
        EXPECT_EQ(ch.code.front(), "00000000000");
        EXPECT_EQ(ch.firstBin.back(), 139u);
    }
    EXPECT_EQ(t.programSize(), 1728u);
    EXPECT_EQ(t.programWords().size(), 5188u);
}
