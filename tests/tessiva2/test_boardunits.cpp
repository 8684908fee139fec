// The simulated units Tessiva2 talks to: target 3 (trigger and clock
// status), target 5 as counting windows, target 15 (timestamp), and the
// pixel profile their counts follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "answers.h"
#include "board.h"
#include "pixelmodel.h"
#include "unit_clock.h"
#include "unit_timestamp.h"
#include "unit_windows.h"

namespace {

using Words = std::vector<uint32_t>;

// Builds a target 5 block carrying one word. As in every block in this file, the header has the
// target in its top byte and the number of following words in its low bits.
Words register5(uint32_t value) { return {0x05000001, value}; }

// Reads every byte the board has queued for the host and packs each group of four into a word,
// least significant byte first. Bytes after the last whole word are read and dropped.
Words drainWords(sim::Board& board)
{
    std::vector<uint8_t> bytes(board.inAvailable());
    board.readIn(bytes.data(), bytes.size());
    Words words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8
                   | uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

TEST(CountingWindowWords, DecodeAddsBackWhatTheHostSubtractedModulo29Bits)
{
    // A 3-bit selector in the top bits picks the field: 010 is the count, 100 the length and 110
    // the start delay. The 29 bits below hold the value minus 1, or minus 2 for the length, modulo
    // 2^29. For example 0x9FFFFFFE holds 0x1FFFFFFE, and adding 2 gives 2^29, which wraps to
    // length 0.
    const struct {
        uint32_t word;
        uint32_t windowCount, windowLength, startDelay;
    } cases[] = {
        {0x40000000, 1, 2, 1},           // count 1
        {0x40000003, 4, 2, 1},
        {0x5FFFFFFF, 0, 2, 1},           // count 0 wrapped into bit 28
        {0x4FFFFFFE, 0x0FFFFFFF, 2, 1},  // the largest count the host sends
        {0x80000000, 1, 2, 1},           // length 2
        {0x9FFFFFFE, 1, 0, 1},           // length 0
        {0x9FFFFFFF, 1, 1, 1},           // length 1
        {0x80000062, 1, 100, 1},
        {0xC0000000, 1, 2, 1},           // delay 1
        {0xDFFFFFFF, 1, 2, 0},           // delay 0
    };
    for (const auto& c : cases) {
        sim::WindowSettings s;
        EXPECT_TRUE(sim::decodeWindowWord(c.word, s)) << std::hex << c.word;
        EXPECT_EQ(s.windowCount, c.windowCount) << std::hex << c.word;
        EXPECT_EQ(s.windowLength, c.windowLength) << std::hex << c.word;
        EXPECT_EQ(s.startDelay, c.startDelay) << std::hex << c.word;
    }

    // Selector 001 with bit 28 set is the flag word. Here bits 16-23 give a trigger delay of 3 and
    // bits 8-15 an input delay of 31.
    sim::WindowSettings flags;
    EXPECT_TRUE(sim::decodeWindowWord(0x30031F05, flags));
    EXPECT_EQ(flags.triggerDelay, 3u);
    EXPECT_EQ(flags.inputDelay, 31u);
    EXPECT_TRUE(flags.readActiveTime);
    EXPECT_FALSE(flags.restartOnTrigger);
    EXPECT_TRUE(flags.syncStart);

    // Selector 001 with bit 28 clear and selector 111 are refused, and the settings keep their
    // default count of 1.
    sim::WindowSettings untouched;
    EXPECT_FALSE(sim::decodeWindowWord(0x20000001, untouched));
    EXPECT_FALSE(sim::decodeWindowWord(0xE0000001, untouched));
    EXPECT_EQ(untouched.windowCount, 1u);
}

TEST(CountingWindowRun, LayoutIsLeadCountsActiveTimeThenOneClosingWord)
{
    sim::WindowSettings s;
    s.windowCount = 3;
    s.windowLength = 1000000;   // 10 ms: a few thousand counts at the peak
    s.readActiveTime = true;
    const Words run = sim::simulateRun(s, 9, 4);
    // With active time, each window is 1 lead word + 256 counts + 256 active times = 513 words.
    // Three windows plus the closing word make 1540.
    ASSERT_EQ(run.size(), 3u * 513 + 1);
    ASSERT_EQ(sim::runWords(s), run.size());
    for (uint32_t k = 0; k < 3; ++k) {
        const size_t at = size_t(k) * 513;
        EXPECT_EQ(run[at], sim::kWindowLeadMark | k);
        for (size_t p = 0; p < 256; ++p) {
            const uint32_t count = run[at + 1 + p];
            const uint32_t active = run[at + 257 + p];
            // Active time is the count times kEventHighSteps, capped at the window length.
            EXPECT_EQ(active, std::min<uint64_t>(uint64_t(count) * sim::kEventHighSteps, s.windowLength));
        }
    }
    // The closing word carries the run index passed as the last argument. With no windows it is
    // the whole run.
    EXPECT_EQ(run.back(), sim::kRunCloseMark | 4u);

    s.readActiveTime = false;
    s.windowCount = 0;
    EXPECT_EQ(sim::simulateRun(s, 9, 0), Words{sim::kRunCloseMark});
}

TEST(CountingWindowRun, CountsFollowTheProfileAndTheSeed)
{
    sim::WindowSettings s;
    s.windowCount = 8;
    s.windowLength = 1000000;
    const sim::PixelModel model(1);
    const Words run = sim::simulateRun(s, 1, 0);

    // Mean over the windows close to the model's mean (Poisson: within 5 sigma).
    for (int p : {0, 64, 128, 200, 255}) {
        double sum = 0;
        for (uint32_t k = 0; k < s.windowCount; ++k)
            sum += run[size_t(k) * 257 + 1 + size_t(p)];
        const double mean = model.eventsPerStep(p) * s.windowLength;
        // A Poisson variance equals its mean, so the mean of 8 windows has sigma sqrt(mean/8). For
        // example, a mean of 1000 allows 5 * 11.2 ≈ 56.
        EXPECT_NEAR(sum / s.windowCount, mean, 5 * std::sqrt(mean / s.windowCount)) << "pixel " << p;
    }

    // The run must repeat exactly for the same settings, seed and run index, and change when
    // either number changes.
    EXPECT_EQ(sim::simulateRun(s, 1, 0), run) << "the same run of the same seed";
    EXPECT_NE(sim::simulateRun(s, 1, 1), run) << "the next run has its own noise";
    EXPECT_NE(sim::simulateRun(s, 2, 0), run) << "another seed, another picture";
}

TEST(PixelModel, ProfileIsSmoothWithOnePeakAndAFloor)
{
    for (uint32_t seed : {1u, 2u, 77u}) {
        const sim::PixelModel model(seed);
        double top = 0;
        for (int p = 0; p < sim::kPixels; ++p) {
            EXPECT_GE(model.intensity(p), 0.05);
            EXPECT_LE(model.intensity(p), 1.0);
            top = std::max(top, model.intensity(p));
            if (p > 0) {
                EXPECT_LT(std::abs(model.intensity(p) - model.intensity(p - 1)), 0.03) << "pixel " << p;
            }
        }
        // The peak nears 1 while pixels 0 and 255 stay under half of it, so the maximum lies
        // between the ends.
        EXPECT_GT(top, 0.99) << "the beam's centre lies on the sensor";
        EXPECT_LT(model.intensity(0), 0.5 * top);
        EXPECT_LT(model.intensity(255), 0.5 * top);
    }
    EXPECT_NE(sim::PixelModel(1).intensity(100), sim::PixelModel(2).intensity(100));
}

class BoardUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::SimConfig config;
        config.program = sim::Program::Tessiva2;
        config.seed = 5;
        sim::reset(config);
    }
};

TEST_F(BoardUnits, StartIsAnsweredWithExactlyOneRunAndConfigurationWithNothing)
{
    sim::Board& b = sim::board();
    // Count 2 (0x40000001), length 1000 (0x3E6 = 998, plus 2), start delay 1, then the flag word
    // 0x30000004, which the expected settings read as readActiveTime. No configuration word gets
    // an answer.
    for (uint32_t word : {0x40000001u, 0x800003E6u, 0xC0000000u, 0x30000004u})
        b.writeOut(reinterpret_cast<const uint8_t*>(register5(word).data()), 8);
    EXPECT_EQ(b.inAvailable(), 0u);

    // Each start word 0 yields one run, numbered from 0. Two starts therefore give the runs of
    // index 0 and 1 back to back, matched against the fixture's seed 5.
    const Words start = register5(0);
    b.writeOut(reinterpret_cast<const uint8_t*>(start.data()), 8);
    b.writeOut(reinterpret_cast<const uint8_t*>(start.data()), 8);
    const Words answer = drainWords(b);

    sim::WindowSettings expected;
    expected.windowCount = 2;
    expected.windowLength = 1000;
    expected.readActiveTime = true;
    Words both = sim::simulateRun(expected, 5, 0);
    const Words second = sim::simulateRun(expected, 5, 1);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(answer, both);
}

// Target 5 is a counting-windows unit only after a Tessiva2 reset. The clock unit at 3 and the
// timestamp unit at 15 remain for Tessiva.
TEST_F(BoardUnits, TargetFiveIsCountingWindowsOnlyForTessiva2)
{
    EXPECT_NE(dynamic_cast<sim::CountingWindowsUnit*>(sim::board().unit(5)), nullptr);
    sim::SimConfig config;
    config.program = sim::Program::Tessiva;
    sim::reset(config);
    EXPECT_EQ(dynamic_cast<sim::CountingWindowsUnit*>(sim::board().unit(5)), nullptr);
    EXPECT_NE(dynamic_cast<sim::ClockUnit*>(sim::board().unit(3)), nullptr);
    EXPECT_NE(dynamic_cast<sim::TimestampUnit*>(sim::board().unit(15)), nullptr);
}

TEST_F(BoardUnits, AnswersHaveTheLengthsOfTheBoardsAnswerTable)
{
    sim::Board& b = sim::board();
    auto send = [&b](const Words& block) {
        b.writeOut(reinterpret_cast<const uint8_t*>(block.data()), 4 * block.size());
        const size_t n = b.inAvailable();
        std::vector<uint8_t> sink(n);
        b.readIn(sink.data(), n);
        return int64_t(n);
    };
    EXPECT_EQ(send({0x03000003, 0x10000000, 0x00000000, 0x50000000}),
              sim::answerBytes(sim::AnswerKind::ClockStatus));
    EXPECT_EQ(send({0x0F000001, 0}), sim::answerBytes(sim::AnswerKind::Timestamp));
    // 0x5FFFFFFF sets count 0, which leaves only the closing word. 0x40000002 sets count 3: 257
    // words per window, or 513 after the flag word 0x30000004.
    const struct {
        Words config;
        int64_t runWords;
    } runs[] = {
        {{0x05000002, 0x5FFFFFFF, 0x30000000}, 1},
        {{0x05000002, 0x40000002, 0x30000000}, 3 * 257 + 1},
        {{0x05000002, 0x40000002, 0x30000004}, 3 * 513 + 1},
    };
    for (const auto& run : runs) {
        EXPECT_EQ(send(run.config), 0) << "configuration has no answer";
        EXPECT_EQ(send(register5(0)), sim::answerBytes(sim::AnswerKind::WindowRun, run.runWords));
    }
}

TEST(ClockUnit, StatusReportsTheTriggerAsProgrammed)
{
    const struct {
        sim::Program program;
        uint32_t triggerWord;
        // 100000 kHz divided by 50 gives the 2000 kHz case. A divider of 131072 gives under 1 kHz,
        // which is reported as 0.
        uint32_t triggerKHz;
    } cases[] = {
        {sim::Program::Tessiva2, 0x40000000, 100000},
        {sim::Program::Tessiva2, 0x40010018, 2000},    // divider 50
        {sim::Program::Tessiva2, 0x4001FFFF, 0},       // 131072: below 1 kHz
        {sim::Program::Tessiva2, 0x41110018, 20},      // external trigger input
        // Tessiva's firmware reads the same bits as the internal generator.
        {sim::Program::Tessiva, 0x41110018, 2000},
        {sim::Program::Tessiva, 0x40010018, 20},
    };
    for (const auto& c : cases) {
        sim::SimConfig config;
        config.program = c.program;
        // Each case gets its own board and unit, so no trigger setting carries over.
        sim::Board board(config);
        sim::ClockUnit unit(c.program);
        // The trigger is set by a one-word target 3 block. The status request is then answered
        // with three words, the third being the trigger rate in kHz.
        unit.onBlock({0x03000001, c.triggerWord}, board);
        unit.onBlock({0x03000003, 0x10000000, 0x00000000, 0x50000000}, board);
        const Words answer = drainWords(board);
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_EQ(answer[2], c.triggerKHz) << std::hex << c.triggerWord;
    }
}

TEST(ClockUnit, StatusWordReportsSourceAndSynthesiserSetting)
{
    sim::Board board;
    sim::ClockUnit unit(sim::Program::Tessiva);
    const Words request = {0x03000003, 0x10000000, 0x00000000, 0x50000000};
    unit.onBlock(request, board);
    Words answer = drainWords(board);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], sim::kExternalReferenceKHz);
    EXPECT_EQ(answer[1] & 0x20, 0u) << "not programmed after power-up";

    // The field 0x18 = 24 in both 0x60000018 and 0x70000018 reads as 25 for lowTime and highTime.
    // Only after these three blocks does the status show bit 0x20.
    unit.onBlock({0x03000002, 0x30040304, 0x20000001}, board);
    unit.onBlock({0x03000001, 0x60000018}, board);
    unit.onBlock({0x03000001, 0x70000018}, board);
    unit.onBlock(request, board);
    answer = drainWords(board);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[1], 0x04030425u) << "external, locked, programmed, setting 0x40304";
    EXPECT_EQ(unit.state().lowTime, 25u);
    EXPECT_EQ(unit.state().highTime, 25u);

    unit.onBlock({0x03000003, 0x10000000, 0x00000000, 0x50000001}, board);
    EXPECT_EQ(board.inAvailable(), 0u) << "only the exact request is answered";
}

TEST(TimestampUnit, AnswersFourBytesOfTheConfiguredWord)
{
    sim::SimConfig config;
    config.firmwareTimestamp = 0x20150723;
    sim::Board board(config);
    sim::TimestampUnit unit;
    // Word 1 is ignored. Word 0 answers the configured word as four bytes, least significant
    // first.
    unit.onBlock({0x0F000001, 1}, board);
    EXPECT_EQ(board.inAvailable(), 0u);
    unit.onBlock({0x0F000001, 0}, board);
    std::vector<uint8_t> bytes(board.inAvailable());
    board.readIn(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x23, 0x07, 0x15, 0x20}));
}

}  // namespace
