// The simulated counter units of Tessiva's board (targets 5 and 6): what
// their numbers look like, and what they answer to reads and runs.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "answers.h"
#include "board.h"
#include "counterdata.h"
#include "pixelmodel.h"
#include "unit_counters.h"
#include "wordbytes.h"

namespace {

// Converts the block to bytes and requires the board to accept all of them; a failed ASSERT here
// returns only from this helper, so the calling test goes on and fails later on the missing
// answer.
void send(const std::vector<uint32_t>& block)
{
    const std::vector<uint8_t> bytes = bytesOf(block);
    ASSERT_EQ(sim::board().writeOut(bytes.data(), bytes.size()), bytes.size());
}

// Everything waiting on the IN queue, as words.
std::vector<uint32_t> takeAnswer()
{
    // Drains the whole IN queue in one read, so each call sees only what the commands sent since
    // the previous call produced.
    std::vector<uint8_t> bytes(sim::board().inAvailable());
    sim::board().readIn(bytes.data(), bytes.size());
    // Bytes are assembled little-endian, lowest byte first; a trailing remainder of fewer than
    // four bytes is dropped by the integer division.
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8
                   | uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

const sim::CounterUnit& counterUnit(uint8_t target)
{
    // A reference dynamic_cast throws std::bad_cast if the unit at this target is not a
    // CounterUnit.
    return dynamic_cast<const sim::CounterUnit&>(*sim::board().unit(target));
}

// Mean count of each channel over `windows` windows.
std::vector<double> meanCounts(int channels, uint32_t length, uint32_t seed, int windows)
{
    // A window holds `channels` sums, then `channels` counts, then the cycle word, so counts sit
    // at offset channels + c; clearing the buffer keeps that offset right for every window.
    sim::CounterSource source(channels, length, seed);
    std::vector<double> mean(size_t(channels), 0.0);
    std::vector<uint32_t> words;
    for (int w = 0; w < windows; ++w) {
        words.clear();
        source.appendWindow(uint64_t(w), words);
        for (int c = 0; c < channels; ++c)
            mean[size_t(c)] += words[size_t(channels + c)];
    }
    for (double& m : mean)
        m /= windows;
    return mean;
}

}  // namespace

TEST(CounterData, LayoutAndCycleWord)
{
    // A window has 2 x channels + 1 words: 256 pixels give 513, 8 aux channels give 17, and the
    // last word is the window index passed in.
    const std::vector<uint32_t> pixels = sim::counterWindowWords(256, 100000, 3, 41);
    ASSERT_EQ(pixels.size(), size_t(513));
    EXPECT_EQ(pixels.back(), 41u);
    const std::vector<uint32_t> aux = sim::counterWindowWords(8, 100000, 3, 7);
    ASSERT_EQ(aux.size(), size_t(17));
    EXPECT_EQ(aux.back(), 7u);
    EXPECT_EQ(sim::counterWindowWordCount(256), 513u);
    EXPECT_EQ(sim::counterWindowWordCount(8), 17u);
}

TEST(CounterData, DeterministicPerSeedAndWindow)
{
    const auto a = sim::counterWindowWords(256, 500000, 1, 5);
    EXPECT_EQ(a, sim::counterWindowWords(256, 500000, 1, 5));
    // Drawing other windows first changes nothing: each window has its own
    // stream.
    sim::CounterSource source(256, 500000, 1);
    std::vector<uint32_t> words;
    for (uint64_t w = 0; w < 6; ++w)
        source.appendWindow(w, words);
    // Window 5 of the source starts after five earlier windows of 513 words each, at word 2565.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), words.begin() + 5 * 513));
    EXPECT_NE(a, sim::counterWindowWords(256, 500000, 1, 6));
    EXPECT_NE(a, sim::counterWindowWords(256, 500000, 2, 5));
}

TEST(CounterData, CountsFollowTheProfileAndTheWindowLength)
{
    constexpr uint32_t seed = 9;
    constexpr uint32_t length = 200000;   // 2 ms
    const sim::PixelModel model(seed);
    const std::vector<double> mean = meanCounts(256, length, seed, 40);
    for (int p = 0; p < 256; ++p) {
        // The tolerance is five standard errors of a 40-window Poisson mean plus one count for dim
        // pixels; for an expected 400 that is 5 x sqrt(10) + 1, about 16.8.
        const double expected = model.eventsPerStep(p) * length;
        // 40 windows of a Poisson count: the mean is within a few percent.
        EXPECT_NEAR(mean[size_t(p)], expected, 5 * std::sqrt(expected / 40) + 1) << p;
    }
    // Brightest and darkest pixel of the profile are told apart.
    int bright = 0, dark = 0;
    for (int p = 0; p < 256; ++p) {
        if (model.intensity(p) > model.intensity(bright))
            bright = p;
        if (model.intensity(p) < model.intensity(dark))
            dark = p;
    }
    EXPECT_GT(mean[size_t(bright)], 5 * mean[size_t(dark)]);

    // Twice the window, twice the counts.
    const std::vector<double> twice = meanCounts(256, 2 * length, seed, 40);
    const double sumOnce = std::accumulate(mean.begin(), mean.end(), 0.0);
    const double sumTwice = std::accumulate(twice.begin(), twice.end(), 0.0);
    EXPECT_NEAR(sumTwice / sumOnce, 2.0, 0.02);
}

TEST(CounterData, SumsArePulseLengthsWithinTheWindow)
{
    const std::vector<uint32_t> w = sim::counterWindowWords(256, 1000000, 4, 0);
    for (int p = 0; p < 256; ++p) {
        const uint32_t sum = w[size_t(p)];
        const uint32_t count = w[size_t(256 + p)];
        ASSERT_GT(count, 0u) << p;
        // Each pulse contributes its length to the sum, so the sum over the count gives the
        // pixel's pulse length in steps.
        EXPECT_NEAR(double(sum) / count, sim::pulseLengthSteps(p), 0.01) << p;
    }
    // A short window caps the summed length: the input cannot be high
    // longer than the window lasts.
    const std::vector<uint32_t> shortWindow = sim::counterWindowWords(256, 2, 4, 0);
    for (int p = 0; p < 256; ++p)
        EXPECT_LE(shortWindow[size_t(p)], 2u) << p;
    const std::vector<uint32_t> none = sim::counterWindowWords(256, 0, 4, 0);
    // The cycle word is excluded because it holds the window index, not a count.
    EXPECT_EQ(std::accumulate(none.begin(), none.end() - 1, uint64_t(0)), 0u);
}

TEST(CounterData, AuxChannelsSeeTheirThirtyTwoPixels)
{
    constexpr uint32_t seed = 2;
    constexpr uint32_t length = 100000;
    const sim::PixelModel model(seed);
    const std::vector<double> mean = meanCounts(8, length, seed, 40);
    for (int k = 0; k < 8; ++k) {
        double expected = 0;
        for (int p = 32 * k; p < 32 * k + 32; ++p)
            expected += model.eventsPerStep(p) * length;
        EXPECT_NEAR(mean[size_t(k)], expected, 5 * std::sqrt(expected / 40) + 1) << k;
    }
}

class CounterUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::SimConfig config;
        config.seed = 11;
        sim::reset(config);
    }
};

TEST_F(CounterUnitTest, ReadsAnswerOneWindowEach)
{
    // Window length 5000 steps: field 4998.
    send({0x05000001, 0x60000000 | 4998});
    send({0x06000001, 0x60000000 | 4998});
    // Configuration writes produce no answer, so the queue stays empty.
    EXPECT_TRUE(takeAnswer().empty());

    send({0x05000001, 0x10000000});
    // After the reset the unit's window index starts at 0, and each read answers the next window
    // and advances it by one.
    EXPECT_EQ(takeAnswer(), sim::counterWindowWords(256, 5000, 11, 0));
    send({0x05000001, 0x10000000});
    EXPECT_EQ(takeAnswer(), sim::counterWindowWords(256, 5000, 11, 1));
    EXPECT_EQ(counterUnit(5).windowsAnswered(), 2u);

    send({0x06000001, 0x10000000});
    const std::vector<uint32_t> aux = takeAnswer();
    // The aux read answers 17 words, 68 bytes, which must match the size the answer table expects.
    EXPECT_EQ(int64_t(aux.size()) * 4, sim::answerBytes(sim::AnswerKind::AuxCounterRead));
    EXPECT_EQ(aux, sim::counterWindowWords(8, 5000, 11, 0));
    EXPECT_EQ(int64_t(513) * 4, sim::answerBytes(sim::AnswerKind::CounterRead));
}

TEST_F(CounterUnitTest, RunOfCyclesAnswersOneGroupMoreThanCycles)
{
    for (uint32_t cycles : {1u, 2u, 7u}) {
        // The header's low bits give the number of words that follow, 2 + 2 x cycles; for 7 cycles
        // that is 16.
        std::vector<uint32_t> block{0x05000000u | (2 + 2 * cycles), 0x30000008u, 0u};
        for (uint32_t c = 0; c < cycles; ++c) {
            block.push_back(0x40000000u);
            block.push_back(0u);
        }
        // Records the window index before the run, so the expected groups can be generated
        // relative to it even after earlier loop passes.
        const uint64_t first = counterUnit(5).windowsAnswered();
        send(block);
        const std::vector<uint32_t> answer = takeAnswer();
        ASSERT_EQ(int64_t(answer.size()) * 4,
                  sim::answerBytes(sim::AnswerKind::CounterRun, cycles)) << cycles;
        for (uint32_t g = 0; g <= cycles; ++g) {
            // Group g of the answer is window first + g, generated with length 2, and it starts at
            // word 513 x g; cycles + 1 groups arrive in all.
            const std::vector<uint32_t> window =
                sim::counterWindowWords(256, 2, 11, first + g);
            EXPECT_TRUE(std::equal(window.begin(), window.end(), answer.begin() + 513 * g))
                << cycles << " " << g;
        }
        // Back in counting mode, a zero word is no read-out.
        send({0x05000001, 0x30000006});
        send({0x05000001, 0x00000000});
        EXPECT_TRUE(takeAnswer().empty()) << cycles;
    }
}
