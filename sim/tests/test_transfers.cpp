// libusb's transfer contract on the simulated board: submission only
// queues, completions run inside event handling in submission order, each
// transfer times out on its own clock, cancellation, and IN transfers that
// take what the board has in whole packets.
#include <gtest/gtest.h>
#include <libusb.h>

#include <sys/time.h>

#include "simtest.h"

using sim::SimConfig;
using simtest::bytesOf;
using simtest::kLoopback;
using simtest::loopbackBlock;
using simtest::SimDevice;

TEST_F(SimDevice, OutBytesBecomeBlocksAcrossTransferBoundaries)
{
    const auto first = loopbackBlock(3);
    const auto second = loopbackBlock(1);
    const auto third = loopbackBlock(2);
    std::vector<uint8_t> all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), third.begin(), third.end());
    // One block split over two transfers, the second also holding two more.
    libusb_transfer* a = submitOut(std::vector<uint8_t>(all.begin(), all.begin() + 6));
    libusb_transfer* b = submitOut(std::vector<uint8_t>(all.begin() + 6, all.end()));
    EXPECT_TRUE(sim::board().trace().blocks().empty());    // submission only queues
    drain();

    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].transfer, a);
    EXPECT_EQ(done[0].actual, 6);
    EXPECT_EQ(done[1].transfer, b);
    EXPECT_EQ(done[1].actual, int(all.size()) - 6);
    EXPECT_EQ(sim::board().trace().blocks(kLoopback).size(), 3u);
    EXPECT_EQ(sim::board().trace().values(kLoopback), (std::vector<uint32_t>{1, 2, 3, 1, 1, 2}));
}

TEST_F(SimDevice, CompletionsFollowSubmissionOrderPerEndpoint)
{
    std::vector<libusb_transfer*> outs;
    for (uint32_t n = 1; n <= 5; ++n)
        outs.push_back(submitOut(loopbackBlock(n)));
    drain();
    ASSERT_EQ(done.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(done[i].transfer, outs[i]);

    // IN transfers take the answers in the order they were submitted.
    done.clear();
    std::vector<uint8_t> b1(512), b2(512), b3(512), b4(512);
    libusb_transfer* i1 = submitIn(b1);
    libusb_transfer* i2 = submitIn(b2);
    libusb_transfer* i3 = submitIn(b3, 300);
    libusb_transfer* i4 = submitIn(b4, 200);
    sim::board().answerWords(std::vector<uint32_t>(200, 0xA));
    drain();
    ASSERT_EQ(done.size(), 4u);
    EXPECT_EQ(done[0].transfer, i1);
    EXPECT_EQ(done[0].actual, 512);
    EXPECT_EQ(done[1].transfer, i2);
    EXPECT_EQ(done[1].actual, 4 * (1 + 2 + 3 + 4 + 5) + 800 - 512);
    // A transfer past its own deadline does not wait for older ones: the
    // bus gives back a timed-out request at once.
    EXPECT_EQ(done[2].transfer, i4);
    EXPECT_EQ(done[2].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(done[3].transfer, i3);
    EXPECT_EQ(done[3].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(now(), 300);

    // A transfer that could end at once (an empty one) still waits behind
    // the older one of its endpoint, while the other endpoint goes on: the
    // OUT brings the answer, the waiting IN takes it, and only then does the
    // empty IN end.
    done.clear();
    std::vector<uint8_t> answer(512), nothing;
    libusb_transfer* waiting = submitIn(answer);
    libusb_transfer* empty = submitIn(nothing);
    libusb_transfer* out = submitOut(loopbackBlock(2));
    drain();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].transfer, out);
    EXPECT_EQ(done[1].transfer, waiting);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.begin() + done[1].actual), bytesOf({1, 2}));
    EXPECT_EQ(done[2].transfer, empty);
    EXPECT_EQ(done[2].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(done[2].actual, 0);
    EXPECT_EQ(now(), 300);
}

TEST_F(SimDevice, InTransferWaitsForDataThatAnOutTransferBrings)
{
    std::vector<uint8_t> buffer(512);
    submitIn(buffer, 0);
    timeval zero{0, 0};
    EXPECT_EQ(libusb_handle_events_timeout(nullptr, &zero), 0);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(now(), 0);

    submitOut(loopbackBlock(2));
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].transfer->endpoint, 0x01);
    EXPECT_EQ(done[1].transfer->endpoint, 0x81);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + done[1].actual), bytesOf({1, 2}));
}

TEST_F(SimDevice, InTransfersTakeWholePacketsUpToTheirLength)
{
    struct Case {
        int packet;
        uint32_t answerWords;
        int length;
        int status;
        int actual;
        size_t left;        // IN bytes still queued afterwards
    };
    const Case cases[] = {
        {512, 4, 512, LIBUSB_TRANSFER_COMPLETED, 16, 0},        // short: the answer ends
        {512, 3, 12, LIBUSB_TRANSFER_COMPLETED, 12, 0},         // exactly the room
        {512, 2048, 8192, LIBUSB_TRANSFER_COMPLETED, 8192, 0},
        {512, 200, 512, LIBUSB_TRANSFER_COMPLETED, 512, 288},   // full, the rest waits
        {1024, 2049, 8192, LIBUSB_TRANSFER_COMPLETED, 8192, 4},
        // Room that ends inside a packet: the packet overflows and its
        // bytes beyond the room are lost.
        {512, 4, 12, LIBUSB_TRANSFER_OVERFLOW, 12, 0},
        {1024, 300, 1000, LIBUSB_TRANSFER_OVERFLOW, 1000, 176},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packet << " " << c.answerWords << " " << c.length);
        SimConfig config;
        config.inMaxPacket = c.packet;
        open(config);
        done.clear();
        std::vector<uint32_t> answer(c.answerWords);
        for (uint32_t i = 0; i < c.answerWords; ++i)
            answer[i] = 0x1000 + i;
        sim::board().answerWords(answer);
        std::vector<uint8_t> buffer(size_t(c.length) + 16, 0x55);
        libusb_transfer* t = bulk(0x81, buffer.data(), c.length, 2000);
        ASSERT_EQ(libusb_submit_transfer(t), 0);
        drain();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, c.status);
        EXPECT_EQ(done[0].actual, c.actual);
        EXPECT_EQ(sim::board().inAvailable(), c.left);
        const auto expected = bytesOf(answer);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.actual, expected.begin()));
        EXPECT_EQ(buffer[size_t(c.length)], 0x55);      // nothing beyond the length
    }
}

TEST_F(SimDevice, EachTransferTimesOutOnItsOwnVirtualClock)
{
    std::vector<uint8_t> b1(512), b2(512);
    submitIn(b1, 1000);
    sim::board().clock().advance(300);
    submitIn(b2, 1000);

    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(now(), 1000);
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(now(), 1300);

    // A long timeout costs no wall time: the clock jumps to the deadline.
    submitIn(b1, 20000);
    drain();
    EXPECT_EQ(now(), 21300);
}

TEST_F(SimDevice, HandleEventsTimeoutWaitsNoLongerThanAsked)
{
    std::vector<uint8_t> buffer(512);
    submitIn(buffer, 5000);
    timeval tv{1, 500000};
    EXPECT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, nullptr), 0);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(now(), 1500);
    timeval tiny{0, 1};     // rounded up to a millisecond
    EXPECT_EQ(libusb_handle_events_timeout(nullptr, &tiny), 0);
    EXPECT_EQ(now(), 1501);
    timeval bad{0, -1};
    EXPECT_EQ(libusb_handle_events_timeout(nullptr, &bad), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_handle_events_timeout(nullptr, nullptr), LIBUSB_ERROR_INVALID_PARAM);
    timeval more{10, 0};
    EXPECT_EQ(libusb_handle_events_timeout(nullptr, &more), 0);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(now(), 5000);
}

TEST_F(SimDevice, NothingInFlightReturnsAtOnce)
{
    EXPECT_EQ(libusb_handle_events(nullptr), 0);
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_EQ(now(), 0);
}

TEST_F(SimDevice, ATransferWithoutTimeoutWaitsOnlyAsLongAsTheCall)
{
    std::vector<uint8_t> buffer(512);
    submitIn(buffer, 0);
    EXPECT_EQ(libusb_handle_events(nullptr), 0);    // libusb's own limit of 60 s
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(now(), 60000);
}

TEST_F(SimDevice, CompletedFlagSetOnEntryReturnsWithoutHandling)
{
    submitOut(loopbackBlock(1));
    int completed = 1;
    EXPECT_EQ(libusb_handle_events_completed(nullptr, &completed), 0);
    EXPECT_TRUE(done.empty());
    completed = 0;
    EXPECT_EQ(libusb_handle_events_completed(nullptr, &completed), 0);
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(SimDevice, ResubmissionFromACallbackCompletesInALaterCall)
{
    static int resubmits;
    resubmits = 0;
    onComplete = [](libusb_transfer* t) {
        if (resubmits++ == 0) {
            EXPECT_EQ(libusb_submit_transfer(t), 0);
        }
    };
    submitOut(loopbackBlock(1));
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(inFlight(), 1);
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_EQ(sim::board().trace().blocks(kLoopback).size(), 2u);
}

TEST_F(SimDevice, SubmittingASubmittedTransferIsBusy)
{
    libusb_transfer* t = submitOut(loopbackBlock(1));
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_BUSY);
    drain();
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(sim::board().trace().blocks().size(), 1u);
}

TEST_F(SimDevice, CancelledTransfersCompleteCancelledWithWhatTheyGot)
{
    std::vector<uint8_t> buffer(512);
    libusb_transfer* idle = bulk(0x81, buffer.data(), 512, 0);
    EXPECT_EQ(libusb_cancel_transfer(idle), LIBUSB_ERROR_NOT_FOUND);   // never submitted

    SimConfig c;
    c.inTimeoutAfterBytes = 8;      // the board stops after 8 bytes
    open(c);
    sim::board().answerWords({1, 2, 3, 4});
    libusb_transfer* t = submitIn(buffer, 0);
    timeval zero{0, 0};
    EXPECT_EQ(libusb_handle_events_timeout(nullptr, &zero), 0);
    EXPECT_TRUE(done.empty());                  // 8 bytes in, waiting for more
    EXPECT_EQ(libusb_cancel_transfer(t), 0);
    EXPECT_EQ(libusb_cancel_transfer(t), LIBUSB_ERROR_NOT_FOUND);      // already cancelling
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(done[0].actual, 8);
    EXPECT_EQ(now(), 0);
    EXPECT_EQ(libusb_cancel_transfer(t), LIBUSB_ERROR_NOT_FOUND);      // completed
}

// The cancel-delay knob: cancelled transfers come back one by one, each the
// delay after the one before, even past their own timeout (which no longer
// applies once they are cancelled).
TEST_F(SimDevice, CancelDelayHandsCancelledTransfersBackOneByOne)
{
    SimConfig c;
    c.cancelDelayMs = 300;
    open(c);
    std::vector<uint8_t> first(512), second(512);
    libusb_transfer* a = submitIn(first, 500);
    libusb_transfer* b = submitIn(second, 500);
    EXPECT_EQ(libusb_cancel_transfer(a), 0);
    EXPECT_EQ(libusb_cancel_transfer(b), 0);
    std::vector<int64_t> backAt;
    timeval wait{0, 100 * 1000};
    while (done.size() < 2 && now() < 5000) {
        const size_t before = done.size();
        EXPECT_EQ(libusb_handle_events_timeout_completed(nullptr, &wait, nullptr), 0);
        if (done.size() > before)
            backAt.push_back(now());
    }
    EXPECT_EQ(backAt, (std::vector<int64_t>{300, 600}));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_CANCELLED);
}

// As libusb: closing a handle takes its transfers out of flight without a
// callback (they never complete) and clears their handle, so their owner
// may free them.
TEST_F(SimDevice, ClosingAHandleDropsItsTransfers)
{
    std::vector<uint8_t> buffer(512);
    libusb_transfer* first = submitIn(buffer, 0);
    libusb_transfer* second = submitIn(buffer, 0);
    libusb_close(handle);
    handle = nullptr;
    EXPECT_EQ(inFlight(), 0);
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(first->dev_handle, nullptr);
    EXPECT_EQ(second->dev_handle, nullptr);
    // And a transfer without a handle is refused.
    EXPECT_EQ(libusb_submit_transfer(first), LIBUSB_ERROR_INVALID_PARAM);
}

TEST_F(SimDevice, FreeingATransferInFlightTakesItOutSafely)
{
    std::vector<uint8_t> buffer(512);
    libusb_transfer* t = submitIn(buffer, 0);
    owned.pop_back();
    testing::internal::CaptureStderr();
    libusb_free_transfer(t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "camsim: transfer freed while in flight\n");
    EXPECT_EQ(sim::stats().freedInFlight, 1);
    EXPECT_EQ(inFlight(), 0);
    sim::board().answerWords({1});
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(sim::board().inAvailable(), 4u);      // nobody read it
}

TEST_F(SimDevice, TransferFlagsFreeAndShortNotOk)
{
    libusb_transfer* t = submitOut(loopbackBlock(1));
    owned.pop_back();
    const int64_t live = sim::stats().liveTransfers;
    t->flags = LIBUSB_TRANSFER_FREE_TRANSFER;
    drain();
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(sim::stats().liveTransfers, live - 1);

    std::vector<uint8_t> buffer(512);
    libusb_transfer* in = bulk(0x81, buffer.data(), 512, 2000);
    in->flags = LIBUSB_TRANSFER_SHORT_NOT_OK;
    ASSERT_EQ(libusb_submit_transfer(in), 0);
    drain();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_ERROR);
    EXPECT_EQ(done[1].actual, 4);
}

TEST_F(SimDevice, SubmissionsAreCheckedLikeLibusbChecksThem)
{
    std::vector<uint8_t> buffer(16);
    EXPECT_EQ(libusb_submit_transfer(bulk(0x02, buffer.data(), 16, 0)), LIBUSB_ERROR_NOT_FOUND);
    libusb_transfer* t = bulk(0x81, buffer.data(), 16, 0);
    t->type = LIBUSB_TRANSFER_TYPE_INTERRUPT;
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(libusb_submit_transfer(bulk(0x81, nullptr, 16, 0)), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_alloc_transfer(1), nullptr);       // no isochronous endpoints
    EXPECT_EQ(inFlight(), 0);
}

TEST_F(SimDevice, StatsCountTransfersInFlightPerEndpoint)
{
    for (int i = 0; i < 32; ++i)
        submitOut(loopbackBlock(1));
    std::vector<uint8_t> buffer(512);
    submitIn(buffer);
    EXPECT_EQ(sim::stats().inFlightOut, 32);
    drain();
    const sim::SimStats& s = sim::stats();
    EXPECT_EQ(s.maxInFlightOut, 32);
    EXPECT_EQ(s.maxInFlightIn, 1);
    EXPECT_EQ(s.inFlightOut, 0);
    EXPECT_EQ(s.submissions, 33);
    EXPECT_EQ(s.completions, 33);
    EXPECT_EQ(s.allocCalls, 33);
    EXPECT_GE(s.eventCalls, 1);
}

TEST_F(SimDevice, WithLatencyTransfersTakeTheirTime)
{
    SimConfig c;
    c.zeroLatency = false;
    c.transferLatencyMs = 5;
    open(c);
    submitOut(loopbackBlock(1));
    timeval zero{0, 0};
    EXPECT_EQ(libusb_handle_events_timeout(nullptr, &zero), 0);
    EXPECT_TRUE(done.empty());
    drain();
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(now(), 5);
}

TEST_F(SimDevice, WallClockTimeoutsEndToo)
{
    SimConfig c;
    c.clockMode = sim::SimClock::Wall;
    open(c);
    std::vector<uint8_t> buffer(512);
    submitIn(buffer, 20);
    drain();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_GE(now(), 20);
}

TEST_F(SimDevice, BlockingBulkTransfers)
{
    auto block = loopbackBlock(3);
    int moved = -1;
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x01, block.data(), int(block.size()), &moved, 2000), 0);
    EXPECT_EQ(moved, 16);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x81, buffer.data(), 512, &moved, 2000), 0);
    EXPECT_EQ(moved, 12);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 12), bytesOf({1, 2, 3}));
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x81, buffer.data(), 512, &moved, 100), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(now(), 100);

    sim::board().config().stallIn = true;
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x81, buffer.data(), 512, &moved, 100), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(sim::stats().liveTransfers, 0);
}

TEST_F(SimDevice, WallClockRoundTripsAtOneMillisecondNeverWaitForTheirTimeout)
{
    // On the wall clock time moves on between event handling's completion
    // pass and its choice of how long to wait. A transfer whose latency
    // ends in between must still count as an event, or the call sleeps to
    // the transfer's 2 s timeout (and completes it late).
    SimConfig c;
    c.clockMode = sim::SimClock::Wall;
    c.zeroLatency = false;
    c.transferLatencyMs = 1;
    open(c);
    std::vector<uint8_t> buffer(512);
    for (uint32_t n = 1; n <= 200; ++n) {
        auto block = loopbackBlock(1);
        int moved = -1;
        ASSERT_EQ(libusb_bulk_transfer(handle, 0x01, block.data(), int(block.size()), &moved, 2000), 0);
        ASSERT_EQ(libusb_bulk_transfer(handle, 0x81, buffer.data(), 512, &moved, 2000), 0) << n;
        ASSERT_EQ(moved, 4);
    }
    EXPECT_EQ(sim::stats().lateCompletions, 0);
}
