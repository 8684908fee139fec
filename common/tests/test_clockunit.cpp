// The words of the clock and trigger unit: the trigger generator's words and
// the divider limit, and the clock status request against the simulated
// board (the block that goes out, the answer it yields and the report of a
// short answer).
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "clockstatus.h"
#include "fpgatarget.h"
#include "triggerwords.h"
#include "unit_clock.h"
#include "linkoperation.h"
#include "usblink.h"

namespace {

using Words = std::vector<uint32_t>;

TEST(TriggerWords, DividerAndHighTimeBecomeTheGeneratorsWords)
{
    const struct {
        uint32_t divider, high;
        bool sourceBits;
        Words words;
    } cases[] = {
        {50, 25, false, {0x40010018, 0x60000018, 0x70000018}},
        {7, 3, true, {0x41110002, 0x60000003, 0x70000002}},   // 7 divides as 6
        {10, 3, true, {0x41110004, 0x60000006, 0x70000002}},
        {1, 25, false, {0x40000000}},
        {1, 0, true, {0x41100000}},
        {2, 1, false, {0x40010000, 0x60000000, 0x70000000}},
        {50, 0, false, {0x40010018}},     // no high time
        {50, 50, false, {0x40010018}},    // high time not below the divider
        // The half period less one has 16 bits: 131072 is the last divider
        // it holds, 131073 divides as 131072, and a larger one is sent as
        // 131072 (never wrapped into a fast trigger), low time included.
        {131072, 65536, false, {0x4001FFFF, 0x6000FFFF, 0x7000FFFF}},
        {131073, 65536, true, {0x4111FFFF, 0x60010000, 0x7000FFFF}},
        {131074, 65537, false, {0x4001FFFF, 0x6000FFFE, 0x70010000}},
        {196610, 1, false, {0x4001FFFF, 0x6001FFFE, 0x70000000}},
        {1048576, 1, false, {0x4001FFFF, 0x6001FFFE, 0x70000000}},
        {1048576, 524288, false, {0x4001FFFF}},   // high time not below 131072
    };
    for (const auto &c : cases)
        EXPECT_EQ(triggerWords(c.divider, c.high, c.sourceBits), c.words)
            << "divider " << c.divider << " high " << c.high;
}

// What the trigger pages show for a divider: the frequency the generator
// produces (an odd divider divides as the even one below it, a limited one
// as 131072) and the warning mark. One rule for both programs.
TEST(TriggerWords, PagesShowTheProducedFrequencyAndMarkOddDividers)
{
    const struct {
        uint32_t divider, high;
        double hz;  // from 100 MHz
        bool marked;
    } cases[] = {
        {0, 0, 100e6, false},        {1, 25, 100e6, false},      {1, 1, 100e6, false},
        {2, 1, 50e6, false},         {3, 1, 50e6, true},          {3, 2, 50e6, true},
        {4, 1, 25e6, true},          {4, 3, 25e6, true},          {50, 25, 2e6, false},        {50, 24, 2e6, true},
        {51, 25, 2e6, true},         {100, 50, 1e6, false},       {101, 50, 1e6, true},
        {100000, 50000, 1000, false}, {100001, 50000, 1000, true},
        {131072, 65536, 100e6 / 131072, false}, {131073, 65536, 100e6 / 131072, true},
        {131074, 65537, 100e6 / 131072, true},  {1048576, 524288, 100e6 / 131072, true},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(producedTriggerFrequency(100e6, c.divider), c.hz) << c.divider;
        EXPECT_EQ(triggerMarked(c.divider, c.high), c.marked) << c.divider << "/" << c.high;
    }
    EXPECT_EQ(producedTriggerDivider(3), 2u);
    EXPECT_EQ(producedTriggerDivider(7), 6u);
    EXPECT_EQ(producedTriggerDivider(131073), 131072u);
}

TEST(TriggerWords, ADividerIsReadOnlyAsAWholeNumberOf32Bits)
{
    const struct {
        const char *stored;
        std::optional<uint32_t> divider;
    } cases[] = {
        {"50", 50u},          {" 7 ", 7u},          {"+9", 9u},        {"0", 0u},
        {"4294967295", 4294967295u},               {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"-1", std::nullopt},
        {"-2147483649", std::nullopt},             {"abc", std::nullopt},
        {"", std::nullopt},   {"12a", std::nullopt}, {"1.5", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseTriggerDivider(c.stored), c.divider) << '"' << c.stored << '"';
    EXPECT_EQ(dividerUnreadableLine("abc", 50),
              "Trigger divider \"abc\" is not a number from 0 to 4294967295: 50 is kept.");
}

TEST(TriggerWords, ADividerTooLargeIsLimitedAndReportedOnce)
{
    const struct {
        uint32_t asked, sent;
        bool limited;
    } dividers[] = {
        {1, 1, false}, {131072, 131072, false}, {131073, 131073, false},
        {131074, 131072, true}, {1048576, 131072, true}, {0xFFFFFFFFu, 131072, true},
    };
    for (const auto &d : dividers) {
        EXPECT_EQ(sentTriggerDivider(d.asked), d.sent) << d.asked;
        EXPECT_EQ(triggerDividerLimited(d.asked), d.limited) << d.asked;
    }

    std::ostringstream log;
    uint32_t reported = 0;
    const std::string line131074 =
        "Trigger divider 131074 does not fit the trigger word: 131072 is sent.\n";
    reportLimitedDivider(131074, reported, log);
    reportLimitedDivider(131074, reported, log);
    EXPECT_EQ(log.str(), line131074) << "the same divider again is not reported again";
    reportLimitedDivider(196610, reported, log);
    EXPECT_EQ(log.str(), line131074
                             + "Trigger divider 196610 does not fit the trigger word: 131072 is sent.\n");
    log.str("");
    reportLimitedDivider(50, reported, log);
    reportLimitedDivider(196610, reported, log);
    EXPECT_EQ(log.str(), "Trigger divider 196610 does not fit the trigger word: 131072 is sent.\n")
        << "a divider that fitted in between is reported anew";
    EXPECT_EQ(reported, 196610u);
}

class ClockStatusTest : public ::testing::Test {
protected:
    void start(sim::SimConfig config = sim::SimConfig())
    {
        sim::reset(config);
        link.open(0x04B4, 0x00F1);
    }

    UsbLink link;
    std::ostringstream log;
};

TEST_F(ClockStatusTest, OneRequestBlockYieldsTheThreeWordsInOrder)
{
    start();
    auto *clock = dynamic_cast<sim::ClockUnit *>(sim::board().unit(3));
    ASSERT_NE(clock, nullptr);
    clock->setExternalReferenceKHz(20150);
    // A synthesiser setting and a divided trigger, so that no answer word
    // is 0.
    link.writeRegister(FpgaTarget::Clock, 0x30040304, 2000);
    link.writeRegister(FpgaTarget::Clock, 0x40010018, 2000);
    const Words expected = clock->statusWords();
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_TRUE(expected[0] && expected[1] && expected[2]);

    ClockStatus answer;
    ASSERT_TRUE(requestClockStatus(link, answer, log));
    EXPECT_EQ((Words{answer.externalKHz, answer.status, answer.triggerKHz}), expected);
    EXPECT_EQ(answer.externalKHz, 20150u);
    EXPECT_EQ(log.str(), "");
    const auto blocks = sim::board().trace().blocks(3);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), (Words{0x03000003, 0x10000000, 0x00000000, 0x50000000}));
}

TEST_F(ClockStatusTest, AShortAnswerIsReportedAndLeavesTheLastValues)
{
    const struct {
        int64_t inBytes;   // what the board still sends
        const char *line;
    } cases[] = {
        {8, "Read clock status error: 2 words instead of 3 received.\n"},
        {0, "Read clock status error: 0 words instead of 3 received.\n"},
    };
    for (const auto &c : cases) {
        sim::SimConfig config;
        config.inTimeoutAfterBytes = c.inBytes;
        start(config);
        log.str("");
        ClockStatus answer;
        answer.externalKHz = 11;
        answer.status = 22;
        answer.triggerKHz = 33;
        EXPECT_FALSE(requestClockStatus(link, answer, log));
        EXPECT_EQ(log.str(), c.line);
        EXPECT_EQ(answer.externalKHz, 11u);
        EXPECT_EQ(answer.status, 22u);
        EXPECT_EQ(answer.triggerKHz, 33u);
    }
}

// Three words that came, but not in step: surplus after the answer, or an
// answer that came after its read gave up. The words are not taken, as
// one operation of its own or within a longer one.
TEST_F(ClockStatusTest, WordsOfAnOperationOutOfStepAreNotTaken)
{
    const struct {
        const char *name;
        int surplusBytes;
        int lateMs;
    } cases[] = {
        {"4 surplus bytes", 4, 0},
        {"512 surplus bytes", 512, 0},
        {"answer late by 1100 ms", 0, 1100},
        {"answer late by 4500 ms", 0, 4500},
    };
    for (const auto &c : cases) {
        for (bool withinOperation : {false, true}) {
            start();
            sim::board().config().surplusInBytes = c.surplusBytes;
            if (c.lateMs > 0) {
                sim::board().config().lateAnswerMs = c.lateMs;
                sim::board().config().lateAnswerAt = sim::board().answersQueued() + 1;
            }
            ClockStatus answer;
            answer.externalKHz = 11;
            answer.status = 22;
            answer.triggerKHz = 33;
            if (withinOperation) {
                LinkOperation op(link);
                requestClockStatus(op, answer, log);
                // The operation goes on: its next request finds the input
                // that no request asked for.
                op.writeRegister(FpgaTarget::Clock, 0x40000000, 2000);
                EXPECT_FALSE(op.finish()) << c.name;
                if (c.lateMs > 0) {
                    EXPECT_EQ(answer.externalKHz, 11u) << c.name;
                }
            } else if (c.lateMs > 0) {
                EXPECT_FALSE(requestClockStatus(link, answer, log)) << c.name;
                EXPECT_EQ(answer.externalKHz, 11u) << c.name;
                EXPECT_EQ(answer.status, 22u) << c.name;
                EXPECT_EQ(answer.triggerKHz, 33u) << c.name;
            }
        }
    }
}

// An operation that failed before sends no request and logs nothing more.
TEST_F(ClockStatusTest, NothingIsSentWithinAFailedOperation)
{
    sim::SimConfig config;
    config.inTimeoutAfterBytes = 0;
    start(config);
    LinkOperation op(link);
    uint32_t word = 0;
    EXPECT_EQ(op.readWords(1, &word, 500), 0);
    ASSERT_TRUE(op.failed());
    const size_t blocks = sim::board().trace().blocks(3).size();
    log.str("");
    ClockStatus answer;
    EXPECT_FALSE(requestClockStatus(op, answer, log));
    EXPECT_EQ(sim::board().trace().blocks(3).size(), blocks);
    EXPECT_EQ(log.str(), "");
}

}  // namespace
