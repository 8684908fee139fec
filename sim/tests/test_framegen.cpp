// The data of the simulated TDC engine: answer counts through the board,
// the frame layout (mask, multiplexer), the laser peak and its rotation, the
// profile across the pixels, growth and saturation of the counts, timestamps,
// the uniform-light knob and the wait-cycle word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "board.h"
#include "framegen.h"
#include "pixelmodel.h"
#include "simenv.h"
#include "unit_tdc.h"
#include "wordbytes.h"

using sim::FrameRequest;
using sim::TdcState;

namespace {

constexpr uint32_t kSeed = 7;

std::vector<uint32_t> readWords(sim::Board& board)
{
    std::vector<uint8_t> bytes(board.inAvailable());
    board.readIn(bytes.data(), bytes.size());
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8
                   | uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

// Engine word with the given clock code and raw length, multiplexer
// switching (bit 24 clear) unless told otherwise.
uint32_t engineWord(uint32_t clockCode, uint32_t rawBins, bool switching = true)
{
    return 0x50000000u | clockCode | ((rawBins / 2 - 1) << 7) | (switching ? 0 : 1u << 24);
}

// A state as the host leaves it: histogram mode, 560 raw bins of 280 words
// per pixel at 100 MHz, acquisition time 5000000 cycles (50 ms).
TdcState histogramState()
{
    TdcState s;
    s.engineWord = engineWord(1, 560);
    s.histogramWords = 280;
    s.acquisitionTime = 5000000;
    for (auto& m : s.moduleWords)
        m = 0x40000000u;
    return s;
}

void setMemoryMode(TdcState& s, int mode)
{
    s.moduleWords[0] = 0x40000000u | (mode != 0 ? 1u << 16 : 0);
    s.moduleWords[1] = 0x40000000u | (mode == 2 ? 1u << 16 : 0);
}

void mask(TdcState& s, int pixel)
{
    s.mask[size_t(pixel / 64)] |= uint64_t(1) << (pixel % 64);
}

// Bins of one pixel's histogram from a frame of 16-bit pairs.
std::vector<uint32_t> binsOf(const std::vector<uint32_t>& words, size_t slot, uint32_t perPixel)
{
    std::vector<uint32_t> bins;
    for (size_t w = slot * perPixel; w < (slot + 1) * perPixel; ++w) {
        bins.push_back(words[w] & 0xFFFF);
        bins.push_back(words[w] >> 16);
    }
    return bins;
}

size_t argmax(const std::vector<uint32_t>& v)
{
    return size_t(std::max_element(v.begin(), v.end()) - v.begin());
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = double(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

FrameRequest request(uint32_t words, uint32_t cycles = 4, uint64_t index = 0)
{
    FrameRequest r;
    r.words = words;
    r.cycles = cycles;
    r.startIndex = index;
    return r;
}

}  // namespace

// A start is answered with exactly the requested words and one wait-cycle
// word, through the board as the host reaches it.
TEST(FrameGenerator, StartAnswersTheRequestedWordsAndTheWaitWord)
{
    struct Case {
        const char* name;
        uint32_t requested;
        int memoryMode;
        bool readBack;
    };
    const Case cases[] = {
        {"nothing requested", 0, 0, false},
        {"one word", 1, 0, false},
        {"a frame and a half", 280 * 256 + 140 * 256, 0, false},
        {"last timestamps", 5000, 1, false},
        {"first timestamps", 5000, 2, false},
        {"read-back", 280 * 64, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.program = sim::Program::Tessiva;
        sim::reset(config);
        sim::Board& board = sim::board();
        std::vector<uint32_t> configBlock = {0x04000003, engineWord(1, 560), 0xB0000000 | 279,
                                             0x60000000 | 99999};
        std::vector<uint32_t> modules = {0x04000100};
        for (int k = 1; k <= 256; ++k) {
            const int module = 256 - k;
            uint32_t w = 0x40000000;
            if (module == 0 && c.memoryMode != 0)
                w |= 1u << 16;
            if (module == 1 && c.memoryMode == 2)
                w |= 1u << 16;
            modules.push_back(w);
        }
        board.writeOut(bytesOf(configBlock).data(), configBlock.size() * 4);
        board.writeOut(bytesOf(modules).data(), modules.size() * 4);
        const std::vector<uint32_t> start =
            c.readBack ? std::vector<uint32_t>{0x04000003, 0xA0000000 | c.requested, 0x20000008, 0x30000000}
                       : std::vector<uint32_t>{0x04000004, 0xA0000000 | c.requested, 0x10000000, 4, 0x30000000};
        board.writeOut(bytesOf(start).data(), start.size() * 4);
        ASSERT_EQ(board.inAvailable(), size_t(c.requested + 1) * 4);

        // The words are those of the generator for the state the unit kept.
        auto* unit = static_cast<sim::TdcUnit*>(board.unit(4));
        FrameRequest r = request(c.requested, c.readBack ? 1 : 4, 0);
        r.readBack = c.readBack;
        std::vector<uint32_t> expected = sim::generateFrameWords(unit->state(), r, config.seed, false);
        expected.push_back(sim::waitCycleWord(unit->state(), r, config.seed));
        EXPECT_EQ(readWords(board), expected);
    }
    sim::reset();
}

TEST(FrameGenerator, SameInputsGiveTheSameFrameAndEachStartANewOne)
{
    const TdcState s = histogramState();
    const uint32_t n = 280 * 256;
    const auto a = sim::generateFrameWords(s, request(n, 4, 3), kSeed, false);
    EXPECT_EQ(a, sim::generateFrameWords(s, request(n, 4, 3), kSeed, false));
    EXPECT_NE(a, sim::generateFrameWords(s, request(n, 4, 4), kSeed, false));
    EXPECT_NE(a, sim::generateFrameWords(s, request(n, 4, 3), kSeed + 1, false));
}

// The frame holds the unmasked pixels in ascending order: all of them while
// the multiplexer switches, else (and for a read-back) one group of 64.
TEST(FrameGenerator, FramePixelsFollowMaskAndMultiplexer)
{
    TdcState s = histogramState();
    mask(s, 3);
    mask(s, 130);
    mask(s, 131);
    s.multiplexer = 2;

    const std::vector<int> all = sim::framePixels(s, false);
    ASSERT_EQ(all.size(), size_t(253));
    EXPECT_EQ(all[2], 2);
    EXPECT_EQ(all[3], 4);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

    const std::vector<int> readBack = sim::framePixels(s, true);
    ASSERT_EQ(readBack.size(), size_t(62));
    EXPECT_EQ(readBack.front(), 128);
    EXPECT_EQ(readBack[2], 132);
    EXPECT_EQ(readBack.back(), 191);

    s.engineWord = engineWord(1, 560, false);
    EXPECT_EQ(sim::framePixels(s, false), readBack);

    // A pixel's data do not depend on which other pixels are in the frame.
    TdcState unmasked = histogramState();
    unmasked.engineWord = s.engineWord;
    unmasked.multiplexer = 2;
    const auto masked = sim::generateFrameWords(s, request(280 * 62, 1), kSeed, false);
    const auto full = sim::generateFrameWords(unmasked, request(280 * 64, 1), kSeed, false);
    EXPECT_EQ(binsOf(masked, 2, 280), binsOf(full, 4, 280));   // pixel 132
}

// Each pixel shows its laser peak where the model puts it, moved back by its
// rotation; the brightness follows the beam profile across the sensor.
TEST(FrameGenerator, LaserPeakSitsWhereTheRotationMovesIt)
{
    TdcState s = histogramState();
    s.rotationWords[5] = 100;
    s.rotationWords[6] = 0x400;     // shift 0, as the host writes it
    const uint32_t bins = 560;
    const auto words = sim::generateFrameWords(s, request(280 * 256), kSeed, false);

    const sim::PixelModel model(kSeed);
    std::vector<double> totals, profile;
    for (int p = 0; p < 256; ++p) {
        const auto h = binsOf(words, size_t(p), 280);
        const double peak = sim::laserPeakBin(kSeed, p, bins);
        const double shift = p == 5 ? 100 : 0;
        const double shown = std::fmod(peak - shift + bins, bins);
        EXPECT_NEAR(double(argmax(h)), shown, 3.0) << "pixel " << p;
        totals.push_back(std::accumulate(h.begin(), h.end(), 0.0));
        profile.push_back(model.intensity(p));
    }
    EXPECT_GT(correlation(totals, profile), 0.99);
    // Peaks are skewed a little from pixel to pixel, not all in one bin.
    std::vector<double> centres;
    for (int p = 0; p < 256; ++p)
        centres.push_back(sim::laserPeakBin(kSeed, p, bins));
    const auto [lo, hi] = std::minmax_element(centres.begin(), centres.end());
    EXPECT_GT(*hi - *lo, 4.0);
    EXPECT_LT(*hi - *lo, 20.0);
}

TEST(FrameGenerator, CountsGrowWithTimeAndCyclesAndStopAt65535)
{
    TdcState s = histogramState();
    const auto total = [&](const TdcState& st, uint32_t cycles) {
        const auto w = sim::generateFrameWords(st, request(280 * 256, cycles), kSeed, false);
        double sum = 0;
        for (uint32_t x : w)
            sum += (x & 0xFFFF) + (x >> 16);
        return sum;
    };
    const double base = total(s, 4);
    TdcState longer = s;
    longer.acquisitionTime *= 2;
    EXPECT_NEAR(total(longer, 4) / base, 2.0, 0.05);
    // Eight cycles of four groups into one frame: two windows per pixel.
    EXPECT_NEAR(total(s, 32) / base, 8.0, 0.2);
    EXPECT_NEAR(total(s, 8) / base, 2.0, 0.05);

    // The longest window, many cycles: the peak bins saturate, none wraps.
    TdcState bright = s;
    bright.acquisitionTime = 268435456;
    const auto w = sim::generateFrameWords(bright, request(280 * 256, 4 * 16383), kSeed, false);
    const auto h = binsOf(w, 128, 280);
    EXPECT_EQ(*std::max_element(h.begin(), h.end()), 65535u);
    const size_t peak = argmax(h);
    EXPECT_EQ(h[peak > 0 ? peak - 1 : peak + 1], 65535u);

    // A request of several frames spreads the cycles over them.
    const auto two = sim::generateFrameWords(s, request(2 * 280 * 256, 8), kSeed, false);
    double first = 0, second = 0;
    for (size_t i = 0; i < two.size(); ++i)
        (i < two.size() / 2 ? first : second) += (two[i] & 0xFFFF) + (two[i] >> 16);
    EXPECT_NEAR(first / base, 1.0, 0.05);
    EXPECT_NEAR(second / base, 1.0, 0.05);
}

TEST(FrameGenerator, TimestampsAreSortedArrivalTimesInTheWindow)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode == 1 ? "last timestamps" : "first timestamps");
        TdcState s = histogramState();
        setMemoryMode(s, mode);
        s.acquisitionTime = 1000000;
        const uint32_t perPixel = 280;
        const auto words = sim::generateFrameWords(s, request(perPixel * 256), kSeed, false);
        const sim::PixelModel model(kSeed);
        for (int p = 0; p < 256; ++p) {
            std::vector<uint32_t> times;
            size_t filled = 0;
            for (uint32_t k = 0; k < perPixel; ++k) {
                const uint32_t w = words[size_t(p) * perPixel + k];
                if (w == 0)
                    continue;
                ASSERT_EQ(filled, k) << "a filled slot after an empty one";
                ++filled;
                ASSERT_TRUE(w & 0x80000000u);
                times.push_back(w & 0x7FFFFFFFu);
            }
            EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "pixel " << p;
            for (uint32_t t : times)
                ASSERT_LT(t, s.acquisitionTime);
            // About 2000 arrivals at the beam's centre fill every slot; the
            // darkest pixels see about 150 and leave slots empty.
            if (model.intensity(p) > 0.9) {
                ASSERT_EQ(filled, perPixel);
                // The earliest arrivals end early in the window, the latest
                // begin late.
                if (mode == 2)
                    EXPECT_LT(times.back(), 0.3 * s.acquisitionTime);
                else
                    EXPECT_GT(times.front(), 0.7 * s.acquisitionTime);
            }
            if (model.intensity(p) < 0.051) {
                EXPECT_LT(filled, perPixel);
            }
        }
    }
}

// Uniform light shows the widths of the raw bins: summed over frames, a
// pixel's histogram follows its TDC's width pattern, the same for the four
// pixels of a TDC, at any histogram length while no correction applies.
TEST(FrameGenerator, UniformLightShowsTheUnevenBinWidths)
{
    TdcState s = histogramState();
    s.acquisitionTime = 50000000;
    // Pixels 128 and 192 share TDC 0.
    std::vector<double> density(560, 0), densityOfPartner(560, 0);
    for (uint64_t frame = 0; frame < 4; ++frame) {
        const auto w = sim::generateFrameWords(s, request(280 * 256, 4, frame), kSeed, true);
        const auto a = binsOf(w, 128, 280);
        const auto b = binsOf(w, 192, 280);
        for (size_t i = 0; i < 560; ++i) {
            density[i] += a[i];
            densityOfPartner[i] += b[i];
        }
    }
    std::vector<double> widths;
    for (int bin = 0; bin < 560; ++bin)
        widths.push_back(sim::rawBinWidth(kSeed, 0, bin));
    EXPECT_GT(correlation(density, widths), 0.95);
    EXPECT_GT(correlation(densityOfPartner, widths), 0.95);
    const auto [lo, hi] = std::minmax_element(widths.begin(), widths.end());
    EXPECT_GT(*hi / *lo, 2.0) << "the widths are not uneven enough to show";
    // Other TDCs have other patterns.
    std::vector<double> otherWidths;
    for (int bin = 0; bin < 560; ++bin)
        otherWidths.push_back(sim::rawBinWidth(kSeed, 1, bin));
    EXPECT_LT(correlation(otherWidths, widths), 0.5);

    // No laser peak under uniform light: counts per unit of width are flat.
    std::vector<double> perWidth;
    for (size_t i = 0; i < 560; ++i)
        perWidth.push_back(density[i] / widths[i]);
    const double mean = std::accumulate(perWidth.begin(), perWidth.end(), 0.0) / 560;
    EXPECT_LT(*std::max_element(perWidth.begin(), perWidth.end()), 1.5 * mean);

    // A histogram of another length without a correction program that
    // fits the raw length still holds raw bins: the widths show.
    TdcState shorter = s;
    shorter.histogramWords = 200;
    std::vector<double> uneven(400, 0);
    for (uint64_t frame = 0; frame < 4; ++frame) {
        const auto w = sim::generateFrameWords(shorter, request(200 * 256, 4, frame), kSeed, true);
        const auto a = binsOf(w, 128, 200);
        for (size_t i = 0; i < 400; ++i)
            uneven[i] += a[i];
    }
    const std::vector<double> widths400(widths.begin(), widths.begin() + 400);
    EXPECT_GT(correlation(uneven, widths400), 0.95);
}

TEST(FrameGenerator, WaitCyclesFollowTheTimeToMoveTheFrameOut)
{
    TdcState s = histogramState();
    s.engineWord = engineWord(3, 560);       // 80 MHz
    // 256 x 280 words take 1.43 ms to move out; four windows of 100
    // cycles take 5 us, so the engine waits about 114000 cycles.
    s.acquisitionTime = 100;
    const uint32_t n = 280 * 256;
    const uint32_t shortWait = sim::waitCycleWord(s, request(n), kSeed);
    EXPECT_NEAR(double(shortWait), n * 20.0 * 0.08 - 4 * 100, 2000);
    // Long windows hide the transfer: only arbitration remains.
    s.acquisitionTime = 5000000;
    EXPECT_LT(sim::waitCycleWord(s, request(n), kSeed), 2000u);
    // It varies from start to start.
    s.acquisitionTime = 100;
    EXPECT_NE(sim::waitCycleWord(s, request(n, 4, 1), kSeed), shortWait);
}

TEST(FrameGenerator, UniformLightKnobIsReadFromTheEnvironment)
{
    sim::SimEnvironment env;
    std::string error;
    ASSERT_TRUE(sim::parseSimSettings({{"CAMSIM_UNIFORM_LIGHT", "1"}}, env, error)) << error;
    EXPECT_TRUE(env.config.uniformLight);
    EXPECT_FALSE(sim::parseSimSettings({{"CAMSIM_UNIFORM_LIGHT", "yes"}}, env, error));
    EXPECT_NE(error.find("CAMSIM_UNIFORM_LIGHT"), std::string::npos);
}
