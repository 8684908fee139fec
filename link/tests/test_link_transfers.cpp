// The link's bulk word transfers on the simulated board: chunking and the
// pool, IN bytes stored beyond a request, timeouts, returnEarly, every
// failure of a transfer operation, and the guards that keep a failed
// operation from looking healthy or leaving transfers behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "board.h"
#include "linkscenarios.h"
#include "linktestsupport.h"
#include "stats.h"

using namespace linktest;

namespace {

class LinkTransfers : public ::testing::Test {
protected:
    void SetUp() override { start(sim::SimConfig()); }

    // A fresh board with the given knobs, and the link opened on it.
    void start(const sim::SimConfig& config)
    {
        link.reset();
        link = linkOnFreshBoard(config);
        ASSERT_EQ(link->status(), 0);
    }

    std::vector<uint32_t> readBack(int64_t nWords, uint32_t timeoutMs = 2000)
    {
        return linktest::readBack(*link, nWords, timeoutMs);
    }

    std::unique_ptr<LinkProbe> link;
};

TEST_F(LinkTransfers, ZeroWordsSubmitNothing)
{
    CerrCapture err;
    uint32_t word = 0;
    EXPECT_EQ(link->writeWords(0, &word, 2000), 0);
    EXPECT_EQ(link->readWords(0, &word, 2000, false), 0);
    EXPECT_EQ(link->readWords(0, &word, 2000, true), 0);
    EXPECT_EQ(sim::stats().submitCalls, 0);
    EXPECT_EQ(err.text(), "");
}

TEST_F(LinkTransfers, WriteOf4096WordsGoesOutAsTwoFullTransfers)
{
    const std::vector<uint32_t> words = block(echoTarget, countingWords(4095));
    CerrCapture err;
    EXPECT_EQ(link->writeWords(4096, words.data(), 2000), 4096);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(sim::stats().submissions, 2);
    EXPECT_EQ(sim::board().trace().blocks(), std::vector<std::vector<uint32_t>>{words});
}

TEST_F(LinkTransfers, LongWriteKeepsThePipeFullAndArrivesInOrder)
{
    // 280000 bytes: 35 transfers, the pool of 32 resubmitted from the
    // completions.
    const std::vector<uint32_t> words = block(echoTarget, countingWords(69999));
    CerrCapture err;
    EXPECT_EQ(link->writeWords(70000, words.data(), 2000), 70000);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(sim::stats().submissions, 35);
    EXPECT_EQ(sim::stats().maxInFlightOut, 32);
    EXPECT_EQ(sim::stats().inFlightOut, 0);
    EXPECT_EQ(sim::board().trace().blocks(), std::vector<std::vector<uint32_t>>{words});
    EXPECT_EQ(link->status(), 0);
}

TEST_F(LinkTransfers, LongReadPipelinesAndDeliversInOrder)
{
    const std::vector<uint32_t> request = block(countTarget, {100000});
    ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
    CerrCapture err;
    EXPECT_EQ(readBack(100000, 20000), countingWords(100000));
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(sim::stats().maxInFlightIn, 32);
    EXPECT_EQ(sim::stats().inFlightIn, 0);
    EXPECT_EQ(link->status(), 0);
}

class LinkInChunks : public LinkTransfers, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(LinkInChunks, SurplusBytesWaitForTheNextRead)
{
    sim::SimConfig config;
    config.inMaxPacket = GetParam().maxPacket;
    start(config);
    checkChunkCase(GetParam(), *link);
}

INSTANTIATE_TEST_SUITE_P(
    PacketSizes, LinkInChunks, ::testing::ValuesIn(chunkCases()),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST_F(LinkTransfers, StoredWordIsHandedOutWithoutTouchingTheUsb)
{
    sim::board().answerWords({11, 22, 33, 44});
    CerrCapture err;
    EXPECT_EQ(readBack(3), (std::vector<uint32_t>{11, 22, 33}));
    const int64_t submitted = sim::stats().submitCalls;
    EXPECT_EQ(readBack(1), std::vector<uint32_t>{44});
    EXPECT_EQ(sim::stats().submitCalls, submitted);
    EXPECT_EQ(err.text(), "");
}

TEST_F(LinkTransfers, ReturnEarlyHandsOutStoredBytesAtOnce)
{
    sim::board().answerWords({1, 2, 3, 4});
    uint32_t first = 0;
    ASSERT_EQ(link->readWords(1, &first, 2000, false), 1);
    sim::board().answerWords({5, 6, 7, 8});   // would be taken by a submission

    const int64_t submitted = sim::stats().submitCalls;
    std::vector<uint32_t> words(10);
    EXPECT_EQ(link->readWords(10, words.data(), 2000, true), 3);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 3),
              (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(sim::stats().submitCalls, submitted);
    EXPECT_EQ(sim::board().inAvailable(), 16u);
}

TEST_F(LinkTransfers, ReturnEarlyWithLessThanAWordReturnsZeroQuietly)
{
    sim::board().answerBytes({0xA1, 0xA2});
    CerrCapture err;
    unsigned char bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(link->readWords(4, bytes, 250, true), 0);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[1], 0xA2);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link->status(), 0);
}

TEST_F(LinkTransfers, DrainLoopEndsWhenTheEndpointIsEmpty)
{
    sim::board().answerBytes(countingBytes(5000));
    CerrCapture err;
    std::vector<uint32_t> words(1024);
    int64_t total = 0;
    int calls = 0;
    for (int64_t got; (got = link->readWords(1024, words.data(), 250, true)) > 0; ++calls)
        total += got;
    EXPECT_EQ(total, 1250);
    EXPECT_LE(calls, 3);
    EXPECT_EQ(sim::board().inAvailable(), 0u);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link->status(), 0);
}

TEST_F(LinkTransfers, ReadBytesReadsWholeWordsOnly)
{
    sim::board().answerBytes({1, 2, 3, 4, 5, 6, 7, 8});
    unsigned char bytes[6];
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(link->readBytes(6, bytes, 2000), 4);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 6),
              (std::vector<unsigned char>{1, 2, 3, 4, 0xEE, 0xEE}));
}

TEST_F(LinkTransfers, WriteBytesSendsWholeWordsOnly)
{
    const std::vector<uint32_t> words = block(echoTarget, {0x11223344});
    std::vector<unsigned char> bytes(words.size() * 4 + 3, 0x55);
    std::memcpy(bytes.data(), words.data(), words.size() * 4);
    EXPECT_EQ(link->writeBytes(int64_t(bytes.size()), bytes.data(), 2000), 8);
    EXPECT_EQ(sim::board().trace().blocks(), std::vector<std::vector<uint32_t>>{words});
    EXPECT_EQ(sim::board().pendingOutBytes(), 0u);
}

TEST_F(LinkTransfers, ReopenGivesAFreshPoolAndDropsStoredBytes)
{
    sim::board().answerWords({1, 2, 3, 4});
    uint32_t word = 0;
    ASSERT_EQ(link->readWords(1, &word, 2000, false), 1);
    ASSERT_GT(link->leftoverCount, 0);

    const int64_t allocated = sim::stats().allocCalls;
    const int64_t freed = sim::stats().freeCalls;
    CerrCapture err;
    link->reopen();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link->status(), 0);
    EXPECT_EQ(sim::stats().freeCalls - freed, 32);
    EXPECT_EQ(sim::stats().allocCalls - allocated, 32);
    EXPECT_EQ(sim::stats().liveTransfers, 32);
    EXPECT_EQ(link->transfers.size(), 32u);
    EXPECT_EQ(link->leftoverCount, 0);
    EXPECT_EQ(link->leftoverPos, 0);

    sim::board().resetBoard();
    sim::board().answerWords({9});
    EXPECT_EQ(readBack(1), std::vector<uint32_t>{9});
}

TEST_F(LinkTransfers, ResetAndDrainAsTheProgramsDoIt)
{
    sim::board().answerBytes(countingBytes(3000));
    link->reopen();
    link->resetBoard();
    std::vector<uint32_t> words(1024);
    while (link->readWords(1024, words.data(), 250, true) > 0) {
    }
    EXPECT_EQ(link->status(), 0);
    const std::vector<uint32_t> request = block(countTarget, {5});
    ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
    EXPECT_EQ(readBack(5), countingWords(5));
}

TEST_F(LinkTransfers, UnopenedLinkMovesNothing)
{
    CerrCapture err;
    UsbLink unopened;
    uint32_t words[4] = {1, 2, 3, 4};
    EXPECT_EQ(unopened.writeWords(4, words, 2000), 0);
    EXPECT_EQ(unopened.readWords(4, words, 2000, false), 0);
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(unopened.isOk());
}

class LinkTransferFailure : public LinkTransfers,
                            public ::testing::WithParamInterface<TransferFailure> {};

TEST_P(LinkTransferFailure, ReportsWhatMovedAndBlocksOnlyOnErrors)
{
    sim::SimConfig config;
    GetParam().configure(config);
    start(config);
    checkTransferFailure(GetParam(), *link,
                         [] { return sim::stats().inFlightOut + sim::stats().inFlightIn; });
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, LinkTransferFailure, ::testing::ValuesIn(transferFailures()),
    [](const ::testing::TestParamInfo<TransferFailure>& info) { return info.param.name; });

TEST_F(LinkTransfers, StallBlocksUntilTheBoardIsReset)
{
    checkStallBlocksUntilReset(*link);
}

// A transfer that times out after another part of the same operation failed
// must not turn the failure into a healthy link.
TEST_F(LinkTransfers, LaterTimeoutKeepsTheEarlierErrorOfAWrite)
{
    sim::SimConfig config;
    config.outAcceptBytes = 10000;        // the second transfer times out short
    config.submitFailAt = 3;              // the third is refused
    config.submitError = LIBUSB_ERROR_NO_MEM;
    start(config);

    const std::vector<uint32_t> words = block(echoTarget, countingWords(6143));
    CerrCapture err;
    EXPECT_EQ(link->writeWords(6144, words.data(), 1000), 2500);
    EXPECT_EQ(err.lines(), (Lines{"Error submitting transfer: LIBUSB_ERROR_NO_MEM",
                                  shortPacketLine, "Error sending data: LIBUSB_ERROR_NO_MEM"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_NO_MEM);
    EXPECT_FALSE(link->isOk());
}

TEST_F(LinkTransfers, LaterTimeoutKeepsTheEarlierErrorOfARead)
{
    sim::SimConfig config;
    config.submitFailAt = 2;              // the first transfer waits, the second is refused
    config.submitError = LIBUSB_ERROR_NO_MEM;
    start(config);

    CerrCapture err;
    EXPECT_EQ(readBack(4096, 500), std::vector<uint32_t>{});
    EXPECT_EQ(err.lines(), (Lines{"Error submitting transfer: LIBUSB_ERROR_NO_MEM",
                                  "Error receiving data: LIBUSB_ERROR_NO_MEM"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_NO_MEM);
}

// Event handling that fails leaves transfers in flight; the call cancels and
// awaits them before it returns, so none writes into the caller's buffer
// later and none is freed while in flight.
TEST_F(LinkTransfers, FailedEventHandlingLeavesNothingInFlightAfterAWrite)
{
    sim::SimConfig config;
    config.eventsFailAt = 1;
    config.eventsError = LIBUSB_ERROR_OTHER;
    start(config);

    const std::vector<uint32_t> words = block(echoTarget, countingWords(69999));
    CerrCapture err;
    const int64_t sent = link->writeWords(70000, words.data(), 2000);
    // The cancelled transfers went out short, and the count says what the
    // board really got.
    EXPECT_LT(sent, 70000);
    EXPECT_EQ(sim::board().pendingOutBytes(), size_t(sent) * 4);
    EXPECT_EQ(err.lines(), (Lines{"Error handling events: LIBUSB_ERROR_OTHER", shortPacketLine,
                                  "Error sending data: LIBUSB_ERROR_OTHER"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_OTHER);
    EXPECT_EQ(sim::stats().inFlightOut, 0);

    link.reset();
    EXPECT_EQ(sim::stats().freedInFlight, 0);
    EXPECT_EQ(sim::stats().liveTransfers, 0);
}

TEST_F(LinkTransfers, FailedEventHandlingLeavesNothingInFlightAfterARead)
{
    sim::SimConfig config;
    config.eventsFailAt = 1;
    config.eventsError = LIBUSB_ERROR_OTHER;
    start(config);

    CerrCapture err;
    std::vector<uint32_t> first(4096, 0);
    link->readWords(4096, first.data(), 2000, false);
    EXPECT_EQ(err.lines(), (Lines{"Error handling events: LIBUSB_ERROR_OTHER",
                                  "Error receiving data: LIBUSB_ERROR_OTHER"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_OTHER);
    EXPECT_EQ(sim::stats().inFlightIn, 0);

    // The caller reuses its buffer; later traffic must not reach it.
    std::fill(first.begin(), first.end(), 0xC0FFEEu);
    link->resetBoard();
    const std::vector<uint32_t> request = block(countTarget, {8192});
    ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
    EXPECT_EQ(readBack(8192), countingWords(8192));
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint32_t w) { return w == 0xC0FFEEu; }));

    link.reset();
    EXPECT_EQ(sim::stats().freedInFlight, 0);
}

const char* const strandedLine =
    "Error: transfers could not be reaped; the link is blocked until it is reopened.";

sim::SimConfig eventsKeepFailing()
{
    sim::SimConfig config;
    config.eventsFailAt = 1;
    config.eventsKeepFailing = true;
    config.eventsError = LIBUSB_ERROR_OTHER;
    return config;
}

// Event handling that keeps failing cannot reap the cancelled transfers: the
// wait gives up, and the link keeps them (none freed or reused while in
// flight) and stays blocked until it is reopened; the reopen closes the
// handle, after which libusb never completes them, and frees them.
TEST_F(LinkTransfers, EventHandlingThatKeepsFailingEndsInABlockedLink)
{
    for (bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        start(eventsKeepFailing());
        const int64_t liveBefore = sim::stats().liveTransfers;
        std::vector<uint32_t> buffer = block(echoTarget, countingWords(69999));
        CerrCapture err;
        const int64_t moved = write ? link->writeWords(70000, buffer.data(), 2000)
                                    : link->readWords(70000, buffer.data(), 2000, false);
        EXPECT_EQ(moved, 0);
        EXPECT_EQ(err.lines(), (Lines{"Error handling events: LIBUSB_ERROR_OTHER", strandedLine,
                                      write ? "Error sending data: LIBUSB_ERROR_OTHER"
                                            : "Error receiving data: LIBUSB_ERROR_OTHER"}));
        EXPECT_EQ(link->status(), LIBUSB_ERROR_OTHER);
        EXPECT_EQ(write ? sim::stats().inFlightOut : sim::stats().inFlightIn, 32);
        EXPECT_EQ(sim::stats().liveTransfers, liveBefore) << "no transfer freed";
        EXPECT_TRUE(link->transfers.empty());
        EXPECT_EQ(link->bytesInFlight, 0);

        // Nothing moves, and a board reset cannot make the link healthy: its
        // requests are refused at once (they could only wait out their time).
        err.clear();
        sim::board().trace().clear();
        uint32_t word = 0;
        EXPECT_EQ(link->readWords(1, &word, 2000, false), 0);
        link->writeRegister(echoTarget, 1, 2000);
        link->resetBoard();
        EXPECT_EQ(link->status(), LIBUSB_ERROR_OTHER);
        const std::string refused = "Error in control transfer: LIBUSB_ERROR_OTHER";
        EXPECT_EQ(err.lines(), (Lines{"Blocked", refused, refused, refused}));
        EXPECT_TRUE(sim::board().trace().controls().empty());

        // Once event handling works again, reopening gives a working link,
        // and the transfers given up on are freed.
        sim::board().config().eventsKeepFailing = false;
        err.clear();
        link->reopen();
        ASSERT_EQ(link->status(), 0);
        EXPECT_EQ(sim::stats().liveTransfers, liveBefore);
        EXPECT_EQ(sim::stats().inFlightIn + sim::stats().inFlightOut, 0);
        const std::vector<uint32_t> request = block(countTarget, {100});
        ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
        EXPECT_EQ(readBack(100), countingWords(100));
        EXPECT_EQ(err.text(), "");
        link.reset();
        EXPECT_EQ(sim::stats().freedInFlight, 0);
    }
}

// After one failure of event handling the cancelled pool comes back one
// transfer at a time. The caller (the window's thread) waits for them 2 s in
// all, however they come back, and not 2 s more for every transfer that
// came back: a pool whose transfers are all back within that time is reaped
// and a board reset makes the link healthy; otherwise the call returns once
// the 2 s are spent, the pool is given up on and reopening heals the link.
TEST_F(LinkTransfers, WaitForACancelledPoolIsBoundedPerCall)
{
    struct Case {
        const char* name;
        int gapMs;          // between two cancelled transfers coming back
        bool reaped;
    };
    for (const Case& c : {Case{"one every 50 ms", 50, true},
                          Case{"one every 500 ms", 500, false},
                          Case{"one every 1900 ms", 1900, false},
                          Case{"one every 2500 ms", 2500, false}}) {
        for (bool write : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (write ? ", write" : ", read"));
            sim::SimConfig config;
            config.eventsFailAt = 1;
            config.eventsError = LIBUSB_ERROR_OTHER;
            config.cancelDelayMs = c.gapMs;
            start(config);
            constexpr uint32_t timeoutMs = 2000;
            const int64_t before = sim::board().clock().nowMs();
            const Lines lines = runWithFailedEvents(*link, write, 70000, timeoutMs,
                                                    LIBUSB_ERROR_OTHER);
            EXPECT_LE(sim::board().clock().nowMs() - before, timeoutMs + 2000);
            const int64_t inFlight = write ? sim::stats().inFlightOut : sim::stats().inFlightIn;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), strandedLine), c.reaped ? 0 : 1);

            CerrCapture err;
            if (c.reaped) {
                EXPECT_EQ(inFlight, 0);
                EXPECT_EQ(link->transfers.size(), 32u);
                link->resetBoard();
            } else {
                EXPECT_GT(inFlight, 0);
                EXPECT_TRUE(link->transfers.empty());
                link->reopen();
            }
            ASSERT_EQ(link->status(), 0);
            const std::vector<uint32_t> request = block(countTarget, {100});
            ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
            EXPECT_EQ(readBack(100), countingWords(100));
            EXPECT_EQ(err.text(), "");
            link.reset();
            EXPECT_EQ(sim::stats().freedInFlight, 0);
        }
    }
}

// A control request whose cancelled transfer comes back too late returns
// within its timeout plus the same 2 s, with the transfer given up on.
TEST_F(LinkTransfers, ControlRequestWithASlowCancellationReturnsInTime)
{
    sim::SimConfig config;
    config.eventsFailAt = 1;
    config.eventsError = LIBUSB_ERROR_OTHER;
    config.cancelDelayMs = 2500;
    start(config);
    CerrCapture err;
    unsigned char reply[12] = {};
    const int64_t before = sim::board().clock().nowMs();
    EXPECT_EQ(link->controlTransfer(0xC0, 19, 0, 0, reply, 12, 500), LIBUSB_ERROR_OTHER);
    EXPECT_LE(sim::board().clock().nowMs() - before, 500 + 2000);
    const Lines lines = err.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), strandedLine), 1);
    EXPECT_EQ(link->status(), LIBUSB_ERROR_OTHER);
    link->reopen();
    EXPECT_EQ(link->status(), 0);
}

// Event handling that fails with the code a timed-out transfer leaves is
// still a failure of event handling: it blocks the link like any other,
// rather than being forgiven as a timeout.
TEST_F(LinkTransfers, EventHandlingFailingAsATimeoutBlocksTheLink)
{
    for (bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        sim::SimConfig config;
        config.eventsFailAt = 1;
        config.eventsError = LIBUSB_ERROR_TIMEOUT;
        start(config);
        runWithFailedEvents(*link, write, 4096, 2000, LIBUSB_ERROR_TIMEOUT);
        CerrCapture err;
        uint32_t word = 0;
        EXPECT_EQ(link->readWords(1, &word, 100, false), 0);
        EXPECT_EQ(err.lines(), Lines{"Blocked"});
    }
}

// A control request runs under the link's own wait: when event handling
// fails it is cancelled and reaped, returns the failure and blocks the link
// (libusb's synchronous call would go on handling events for ever).
TEST_F(LinkTransfers, ControlRequestWhoseEventHandlingFailsReturnsAndBlocks)
{
    sim::SimConfig config;
    config.eventsFailAt = 1;
    config.eventsError = LIBUSB_ERROR_OTHER;
    start(config);
    CerrCapture err;
    unsigned char reply[12] = {};
    EXPECT_EQ(link->controlTransfer(0xC0, 19, 0, 0, reply, 12, 2000), LIBUSB_ERROR_OTHER);
    EXPECT_EQ(err.lines(), (Lines{"Error handling events: LIBUSB_ERROR_OTHER",
                                  "Error in control transfer: LIBUSB_ERROR_OTHER"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_OTHER);
    EXPECT_EQ(sim::stats().inFlightIn + sim::stats().inFlightOut, 0);
    // Everything was reaped, so a board reset makes the link healthy again.
    err.clear();
    EXPECT_EQ(link->resetBoard(), 0);
    EXPECT_EQ(link->status(), 0);
    EXPECT_EQ(err.text(), "");
}

// Transfers given up on that complete later (event handling works again)
// touch neither the caller's buffer nor the link, and their memory is
// freed with the last of them.
TEST_F(LinkTransfers, GivenUpTransfersThatComeBackLaterFreeThemselves)
{
    start(eventsKeepFailing());
    const int64_t liveBefore = sim::stats().liveTransfers;   // the pool's 32 among them
    std::vector<uint32_t> first(4096, 0);
    CerrCapture err;
    EXPECT_EQ(link->readWords(4096, first.data(), 2000, false), 0);
    ASSERT_EQ(link->status(), LIBUSB_ERROR_OTHER);
    ASSERT_EQ(sim::stats().inFlightIn, 2);

    std::fill(first.begin(), first.end(), 0xC0FFEEu);
    sim::board().answerWords(countingWords(4096));
    sim::board().config().eventsKeepFailing = false;
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    EXPECT_EQ(sim::stats().inFlightIn, 0);
    EXPECT_EQ(sim::stats().liveTransfers, liveBefore - 32);
    EXPECT_EQ(sim::stats().freedInFlight, 0);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint32_t w) { return w == 0xC0FFEEu; }));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_OTHER);
    EXPECT_EQ(link->bytesDone, 0);

    link->reopen();
    ASSERT_EQ(link->status(), 0);
    EXPECT_EQ(readBack(4096), countingWords(4096));
}

// A completion reporting more bytes than its transfer's length (or fewer
// than none) must not copy past a buffer or count bytes that never came.
struct BadLength {
    const char* name;
    bool in;
    int actual;
    int status;
    int64_t bytesDone;
    int32_t leftoverCount;
};

void PrintTo(const BadLength& row, std::ostream* out) { *out << row.name; }

class LinkBadActualLength : public ::testing::TestWithParam<BadLength> {};

TEST_P(LinkBadActualLength, IsClampedToTheTransferLength)
{
    const BadLength& row = GetParam();
    sim::reset();
    LinkProbe link;           // never opened: nothing can be resubmitted
    unsigned char received[16];
    for (int i = 0; i < 16; ++i)
        received[i] = uint8_t(i + 1);
    std::vector<unsigned char> user(16, 0);

    libusb_transfer transfer;
    std::memset(&transfer, 0, sizeof transfer);
    transfer.endpoint = row.in ? 0x81 : 0x01;
    transfer.length = 16;
    transfer.actual_length = row.actual;
    transfer.status = libusb_transfer_status(row.status);
    transfer.buffer = row.in ? received : user.data();
    transfer.user_data = &link;

    link.userBuffer = user.data();
    link.totalBytes = row.in ? 8 : 16;
    link.bytesDone = 0;
    link.bytesInFlight = 16;
    link.shortPackets = 0;
    if (row.in)
        UsbLink::onInComplete(&transfer);
    else
        UsbLink::onOutComplete(&transfer);

    EXPECT_EQ(link.bytesInFlight, 0);
    EXPECT_EQ(link.bytesDone, row.bytesDone);
    EXPECT_EQ(link.leftoverCount, row.leftoverCount);
    if (row.in && row.bytesDone == 8) {
        EXPECT_EQ(std::vector<unsigned char>(user.begin(), user.begin() + 8),
                  std::vector<unsigned char>(received, received + 8));
        EXPECT_EQ(std::vector<unsigned char>(link.leftover, link.leftover + 8),
                  std::vector<unsigned char>(received + 8, received + 16));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LinkBadActualLength,
    ::testing::Values(
        BadLength{"InTooLong", true, 9000, LIBUSB_TRANSFER_COMPLETED, 8, 8},
        BadLength{"InNegative", true, -5, LIBUSB_TRANSFER_TIMED_OUT, 0, 0},
        BadLength{"OutTooLong", false, 9000, LIBUSB_TRANSFER_COMPLETED, 16, 0},
        BadLength{"OutNegative", false, -5, LIBUSB_TRANSFER_TIMED_OUT, 0, 0}),
    [](const ::testing::TestParamInfo<BadLength>& info) { return info.param.name; });

// An OUT transfer that reports success with fewer bytes than its length
// while another one is still sending: a next chunk would start inside the
// other one's data and put bytes on the wire twice and out of order.
TEST(LinkShortOutCompletion, SendsNothingMore)
{
    sim::reset();
    LinkProbe link;
    std::vector<unsigned char> user(3 * 8192, 0);

    libusb_transfer transfer;
    std::memset(&transfer, 0, sizeof transfer);
    transfer.endpoint = 0x01;
    transfer.length = 8192;
    transfer.actual_length = 100;
    transfer.status = LIBUSB_TRANSFER_COMPLETED;
    transfer.buffer = user.data();
    transfer.user_data = &link;

    link.userBuffer = user.data();
    link.totalBytes = 3 * 8192;
    link.bytesDone = 0;
    link.bytesInFlight = 2 * 8192;
    link.shortPackets = 0;
    CerrCapture err;
    UsbLink::onOutComplete(&transfer);

    EXPECT_EQ(link.bytesDone, 100);
    EXPECT_EQ(link.bytesInFlight, 8192);
    EXPECT_EQ(link.shortPackets, 1);
    EXPECT_EQ(sim::stats().submitCalls, 0);
    EXPECT_EQ(err.text(), "");
}

TEST(LinkDumpTransfer, PrintsDirectionLengthsAndStatus)
{
    struct Case {
        unsigned char endpoint;
        int length, actual, status;
        std::string line;
    };
    const Case cases[] = {
        {0x81, 512, 16, LIBUSB_TRANSFER_COMPLETED,
         "Transfer: IN, SHORT, requested: 512, actual: 16, code: COMPLETED"},
        {0x01, 8192, 8192, LIBUSB_TRANSFER_COMPLETED,
         "Transfer: OUT, requested: 8192, actual: 8192, code: COMPLETED"},
        {0x01, 8192, 0, LIBUSB_TRANSFER_ERROR, "Transfer: OUT, SHORT, requested: 8192, actual: 0, code: ERROR"},
        {0x81, 4, 4, LIBUSB_TRANSFER_TIMED_OUT, "Transfer: IN, requested: 4, actual: 4, code: TIMED_OUT"},
        {0x81, 4, 4, LIBUSB_TRANSFER_CANCELLED, "Transfer: IN, requested: 4, actual: 4, code: CANCELLED"},
        {0x81, 4, 4, LIBUSB_TRANSFER_STALL, "Transfer: IN, requested: 4, actual: 4, code: STALL"},
        {0x81, 4, 4, LIBUSB_TRANSFER_NO_DEVICE, "Transfer: IN, requested: 4, actual: 4, code: NO_DEVICE"},
        {0x81, 4, 4, LIBUSB_TRANSFER_OVERFLOW, "Transfer: IN, requested: 4, actual: 4, code: OVERFLOW"},
        {0x81, 4, 4, 7, "Transfer: IN, requested: 4, actual: 4, code: UNKNOWN"},
    };
    for (const Case& c : cases) {
        libusb_transfer transfer;
        std::memset(&transfer, 0, sizeof transfer);
        transfer.endpoint = c.endpoint;
        transfer.length = c.length;
        transfer.actual_length = c.actual;
        transfer.status = libusb_transfer_status(c.status);
        CerrCapture err;
        UsbLink::dumpTransfer(&transfer);
        EXPECT_EQ(err.lines(), Lines{c.line});
    }
}

}  // namespace
