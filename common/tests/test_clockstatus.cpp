// The clock status request against the simulated board: the block that goes
// out, the answer it yields and the report of a short answer.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "board.h"
#include "clockstatus.h"
#include "fpgatarget.h"
#include "unit_clock.h"
#include "usblink.h"

namespace {

using Words = std::vector<uint32_t>;

// Each test resets the simulated board and opens the link with 0x04B4, 0x00F1; log collects the
// lines requestClockStatus reports.
class ClockStatusTest : public ::testing::Test {
protected:
    // The board is reset before the link is opened, so each call starts from a fresh board and
    // trace with the given config.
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
    // The cast yields null, and the assertion stops the test, when unit 3 of the simulated board
    // is not its clock unit.
    auto *clock = dynamic_cast<sim::ClockUnit *>(sim::board().unit(3));
    ASSERT_NE(clock, nullptr);
    clock->setExternalReferenceKHz(20150);
    // A synthesiser setting and a divided trigger, so that no answer word
    // is 0.
    link.writeRegister(FpgaTarget::Clock, 0x30040304, 2000);
    link.writeRegister(FpgaTarget::Clock, 0x40010018, 2000);
    // statusWords gives what the simulated unit would answer now, so the expected words follow
    // from the two registers written above.
    const Words expected = clock->statusWords();
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_TRUE(expected[0] && expected[1] && expected[2]);

    ClockStatus answer;
    ASSERT_TRUE(requestClockStatus(link, answer, log));
    // The fields must come back as externalKHz, status, triggerKHz, in the order of the unit's
    // three words.
    EXPECT_EQ((Words{answer.externalKHz, answer.status, answer.triggerKHz}), expected);
    EXPECT_EQ(answer.externalKHz, 20150u);
    EXPECT_EQ(log.str(), "");
    // The last block traced for unit 3 must be the four-word request that requestClockStatus sent.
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
        // With 8 bytes the board still sends two 4-byte words and then stops, with 0 none, which
        // gives the counts in the expected lines.
        config.inTimeoutAfterBytes = c.inBytes;
        start(config);
        // The stream is a fixture member and keeps its text across loop cases, so it is cleared
        // for each one.
        log.str("");
        // The preset values 11, 22 and 33 show that a failed request leaves every field of the
        // answer untouched.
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

}  // namespace
