// Every fault knob once, through the libusb calls a caller makes.
#include <gtest/gtest.h>
#include <libusb.h>

#include "simtest.h"

using sim::SimConfig;
using simtest::bytesOf;
using simtest::loopbackBlock;
using simtest::SimDevice;

namespace {

// Sends three control requests in a fixed order, the sequence the stall test uses to get working
// transfers back; an ASSERT in a void helper returns from the helper only, so the calling test
// carries on.
void resetBoard(libusb_device_handle* h)
{
    ASSERT_EQ(libusb_control_transfer(h, 0x40, 4, 1, 0xFFFE, nullptr, 0, 2000), 0);
    ASSERT_EQ(libusb_control_transfer(h, 0x40, 5, 0, 0, nullptr, 0, 2000), 0);
    ASSERT_EQ(libusb_control_transfer(h, 0x40, 4, 0, 0xFFFE, nullptr, 0, 2000), 0);
}

}  // namespace

// submitFailAt counts submissions from 1: with 3, the third call returns submitError and the
// fourth succeeds again, so only three transfers reach the board and complete.
TEST_F(SimDevice, SubmitFaultHitsTheKthSubmissionOnly)
{
    SimConfig c;
    c.submitFailAt = 3;
    c.submitError = LIBUSB_ERROR_NO_MEM;
    open(c);
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) {
        outData.push_back(loopbackBlock(1));
        results.push_back(libusb_submit_transfer(bulk(0x01, outData.back().data(), 8, 2000)));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, LIBUSB_ERROR_NO_MEM, 0}));
    drain();
    EXPECT_EQ(done.size(), 3u);
    EXPECT_EQ(sim::board().trace().blocks().size(), 3u);

    // With submitError left at its default, the hit submission fails with LIBUSB_ERROR_IO; opening
    // with this config restarts the count, so the very first submission is the one hit.
    SimConfig byDefault;
    byDefault.submitFailAt = 1;
    open(byDefault);
    outData.push_back(loopbackBlock(1));
    EXPECT_EQ(libusb_submit_transfer(bulk(0x01, outData.back().data(), 8, 2000)), LIBUSB_ERROR_IO);
}

// eventsFailAt=2 fails only the second event-handling call; that call completes nothing, so the
// second transfer stays in flight until the third call, which succeeds, finishes it.
TEST_F(SimDevice, EventsFaultHitsTheKthCallAndLeavesTransfersInFlight)
{
    SimConfig c;
    c.eventsFailAt = 2;
    c.eventsError = LIBUSB_ERROR_INTERRUPTED;
    open(c);
    submitOut(loopbackBlock(1));
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    submitOut(loopbackBlock(1));
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), LIBUSB_ERROR_INTERRUPTED);
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(inFlight(), 1);
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(SimDevice, EventsFaultCanKeepFailingFromTheKthCall)
{
    SimConfig c;
    c.eventsFailAt = 2;
    c.eventsKeepFailing = true;
    c.eventsError = LIBUSB_ERROR_OTHER;
    open(c);
    submitOut(loopbackBlock(1));
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    submitOut(loopbackBlock(1));
    // The timeout variant with a zero timeout hits the same kept fault on calls 2 to 5.
    timeval zero{0, 0};
    for (int call = 2; call <= 5; ++call)
        EXPECT_EQ(libusb_handle_events_timeout_completed(nullptr, &zero, nullptr), LIBUSB_ERROR_OTHER)
            << "call " << call;
    EXPECT_EQ(inFlight(), 1);
    // Changing the live config through the board takes effect on the next call without reopening
    // the device.
    sim::board().config().eventsKeepFailing = false;
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_EQ(done.size(), 2u);
}

// Both directions stall: the queued answer, the loopback block and a second read all end STALL
// with no bytes, and the OUT data never reaches the trace; only resetBoard brings back completed
// transfers.
TEST_F(SimDevice, StallsLastUntilTheBoardIsReset)
{
    SimConfig c;
    c.stallIn = true;
    c.stallOut = true;
    open(c);
    std::vector<uint8_t> buffer(512);
    sim::board().answerWords({7});
    submitIn(buffer);
    submitOut(loopbackBlock(1));
    drain();
    submitIn(buffer);
    drain();
    ASSERT_EQ(done.size(), 3u);
    for (const auto& d : done) {
        EXPECT_EQ(d.status, LIBUSB_TRANSFER_STALL);
        EXPECT_EQ(d.actual, 0);
    }
    EXPECT_TRUE(sim::board().trace().blocks().empty());

    resetBoard(handle);
    done.clear();
    submitOut(loopbackBlock(1));
    submitIn(buffer);
    drain();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(done[1].actual, 4);
}

// 20 words of 9 give 80 bytes waiting; with a 40-byte budget the first read takes 40 and then
// times out, the second gets none, and 40 stay on the board.
TEST_F(SimDevice, InTimesOutAfterItsByteBudget)
{
    SimConfig c;
    c.inTimeoutAfterBytes = 40;
    open(c);
    sim::board().answerWords(std::vector<uint32_t>(20, 9));
    std::vector<uint8_t> b1(512), b2(512);
    submitIn(b1, 500);
    submitIn(b2, 500);
    drain();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(done[0].actual, 40);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(done[1].actual, 0);
    // Both reads were submitted at time 0 with 500 ms timeouts, so the simulated clock ends at 500
    // rather than 1000: their timeouts run side by side.
    EXPECT_EQ(now(), 500);
    EXPECT_EQ(sim::board().inAvailable(), 40u);
}

// With outAcceptBytes=10 the first write stops after 10 bytes and times out at its 2000 ms, the
// second accepts nothing, and the 10 accepted bytes wait on the board as pending OUT data.
TEST_F(SimDevice, ShortOutTransferTimesOutWithTheAcceptedBytes)
{
    SimConfig c;
    c.outAcceptBytes = 10;
    open(c);
    submitOut(loopbackBlock(3), 2000);
    submitOut(loopbackBlock(1), 2000);
    drain();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(done[0].actual, 10);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(done[1].actual, 0);
    EXPECT_EQ(now(), 2000);
    EXPECT_EQ(sim::board().pendingOutBytes(), 10u);
}

TEST_F(SimDevice, SurplusBytesFollowEveryAnswer)
{
    SimConfig c;
    c.surplusInBytes = 4;
    open(c);
    submitOut(loopbackBlock(2));
    std::vector<uint8_t> buffer(512);
    submitIn(buffer);
    drain();
    ASSERT_EQ(done.size(), 2u);
    // The two loopback words take 8 bytes and the 4 surplus bytes follow them, 12 in all.
    EXPECT_EQ(done[1].actual, 12);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 12),
              (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// surplusAt=2 adds surplus after the second answer only: three one-word answers give 3*4+4 = 16
// bytes, with the filler between the second and third words.
TEST_F(SimDevice, SurplusCanFollowOnlyTheKthAnswer)
{
    SimConfig c;
    c.surplusInBytes = 4;
    c.surplusAt = 2;
    open(c);
    for (int i = 0; i < 3; ++i)
        submitOut(loopbackBlock(1));
    drain();
    EXPECT_EQ(sim::board().inAvailable(), 3u * 4u + 4u);
    std::vector<uint8_t> buffer(512);
    submitIn(buffer);
    drain();
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16),
              (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 1, 0, 0, 0}));
}

// The device goes after N bulk bytes: the transfer that moves them ends
// NO_DEVICE with what it moved, and later requests find no device.
TEST_F(SimDevice, DeviceLostAfterNBytesEndsTheTransferUnderWay)
{
    SimConfig c;
    c.lostDeviceAfterBytes = 100;
    open(c);
    sim::board().answerBytes(std::vector<uint8_t>(1000, 7));
    std::vector<uint8_t> buffer(512);
    submitIn(buffer);
    drain();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(done[0].actual, 100);
    EXPECT_TRUE(sim::board().config().lostDevice);
    // Resubmitting the finished transfer fails at submission, before any event handling.
    EXPECT_EQ(libusb_submit_transfer(done[0].transfer), LIBUSB_ERROR_NO_DEVICE);
}

// Interruption starts at call 2 and lasts 3 calls, so calls 2, 3 and 4 return INTERRUPTED and call
// 5 handles the waiting transfer.
TEST_F(SimDevice, EventHandlingCanBeInterruptedKTimes)
{
    SimConfig c;
    c.eventsInterruptedAt = 2;
    c.eventsInterruptedCalls = 3;
    open(c);
    submitOut(loopbackBlock(1));
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    submitOut(loopbackBlock(1));
    for (int call = 2; call <= 4; ++call)
        EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), LIBUSB_ERROR_INTERRUPTED)
            << "call " << call;
    EXPECT_EQ(done.size(), 1u) << "an interrupted call handles nothing";
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(SimDevice, LostDeviceFailsTransfersAndControl)
{
    std::vector<uint8_t> buffer(512);
    // In libusb a timeout of 0 means no timeout, so this read is not ended by a timeout.
    submitIn(buffer, 0);
    // Setting the flag after submission fails the transfer already in flight at the next event
    // handling.
    sim::board().config().lostDevice = true;
    drain();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(libusb_submit_transfer(done[0].transfer), LIBUSB_ERROR_NO_DEVICE);
    uint8_t status[12];
    EXPECT_EQ(libusb_control_transfer(handle, 0xC0, 19, 0, 0, status, 12, 2000), LIBUSB_ERROR_NO_DEVICE);
}

// allocFailAt=2 makes only the second allocation return null; allocCalls also counts that failed
// call, hence 3.
TEST_F(SimDevice, AllocFaultHitsTheKthAllocation)
{
    SimConfig c;
    c.allocFailAt = 2;
    open(c);
    libusb_transfer* a = libusb_alloc_transfer(0);
    libusb_transfer* b = libusb_alloc_transfer(0);
    libusb_transfer* d = libusb_alloc_transfer(0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(d, nullptr);
    libusb_free_transfer(a);
    libusb_free_transfer(d);
    EXPECT_EQ(sim::stats().allocCalls, 3);
}

// The answer counted lateAnswerAt reaches the endpoint lateAnswerMs after it
// was queued, and the answers after it wait behind it; a read that waits
// for it ends at its own timeout first when that comes sooner.
TEST(SimBoard, ALateAnswerAndThoseAfterItWaitOnTheBoardClock)
{
    // Worked through: answer 1 is on time (4 bytes), answer 2 is the late one, due 100 ms after
    // queueing, and answer 3 waits behind it though it is not late itself.
    SimConfig c;
    c.lateAnswerAt = 2;
    c.lateAnswerMs = 100;
    sim::Board board(c);
    board.answerWords({1});
    EXPECT_EQ(board.inAvailable(), 4u);
    board.answerWords({2});
    board.answerBytes({3, 3, 3, 3});
    EXPECT_EQ(board.answersQueued(), 3);
    EXPECT_EQ(board.inAvailable(), 4u) << "only the answer before the late one";
    EXPECT_EQ(board.lateAnswerDueMs(), board.clock().nowMs() + 100);
    std::vector<uint8_t> bytes(12);
    EXPECT_EQ(board.readIn(bytes.data(), bytes.size()), 4u);
    // At 99 ms nothing more is visible; at 100 ms answers 2 and 3 arrive together, 4 + 4 = 8
    // bytes, and the due time reads -1 again.
    board.clock().advance(99);
    EXPECT_EQ(board.inAvailable(), 0u);
    board.clock().advance(1);
    EXPECT_EQ(board.lateAnswerDueMs(), -1);
    EXPECT_EQ(board.inAvailable(), 8u);
    EXPECT_EQ(board.readIn(bytes.data(), bytes.size()), 8u);
    EXPECT_EQ(bytes[0], 2u);
    EXPECT_EQ(bytes[4], 3u);

    // Counted once: later answers are on time.
    board.answerWords({4});
    EXPECT_EQ(board.inAvailable(), 4u);
}

// With lateAnswerAt=1 the first answer is held for 1000 ms; resetBoard drops it along with its due
// time, and the next answer arrives at once.
TEST(SimBoard, ABoardResetDropsAHeldAnswer)
{
    SimConfig c;
    c.lateAnswerAt = 1;
    c.lateAnswerMs = 1000;
    sim::Board board(c);
    board.answerWords({1, 2});
    EXPECT_EQ(board.inAvailable(), 0u);
    board.resetBoard();
    EXPECT_EQ(board.lateAnswerDueMs(), -1);
    board.answerWords({5});
    EXPECT_EQ(board.inAvailable(), 4u);
}
