// The link shows it is back in step before an operation, on the simulated
// board (virtual clock): a late answer of any lateness, met by the next
// operation after any wait, and surplus of any size are never read as an
// operation's data; an operation that cannot be shown in step does not
// start and names why; the causes of failed operations; the interrupted
// event wait; a device lost in the middle of a transfer.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>

#include "board.h"
#include "failurecause.h"
#include "linkconstants.h"
#include "linkoperation.h"
#include "linkscenarios.h"
#include "linktestsupport.h"
#include "stats.h"

using namespace linktest;

namespace {

const char* const areOutOfStep = "the answers are out of step";

class LinkInStep : public ::testing::Test {
protected:
    // A fresh board and a connected link: opened, the timestamp read.
    void connect(const sim::SimConfig& config = sim::SimConfig())
    {
        link.reset();
        link = linkOnFreshBoard(config);
        ASSERT_EQ(link->status(), 0);
        readTimestampAtConnection(*link);
    }

    // The board's next answer comes lateMs after it was asked for.
    static void nextAnswerLate(int lateMs)
    {
        sim::Board& b = sim::board();
        b.config().lateAnswerMs = lateMs;
        b.config().lateAnswerAt = b.answersQueued() + 1;
    }

    static int64_t now() { return sim::board().clock().nowMs(); }

    // Word blocks to the timestamp unit the board has seen: the proofs.
    static size_t timestampRequests()
    {
        size_t n = 0;
        for (const std::vector<uint32_t>& b : sim::board().trace().blocks())
            n += (b[0] >> 24) == FpgaTarget::Timestamp;
        return n;
    }

    std::unique_ptr<LinkProbe> link;
};

// A late answer against reads of several timeouts, then the next operation
// after a wait: that operation starts with its own answer, or does not
// start ("the answers are out of step"); once the late answer is due, the
// one after it is in step again. No operation ever reads another's answer
// as its own while it says it is in step.
class LinkLateAnswerTable : public LinkInStep,
                            public ::testing::WithParamInterface<std::tuple<int, uint32_t>> {};

TEST_P(LinkLateAnswerTable, NeverReadAsData)
{
    const int lateMs = std::get<0>(GetParam());
    const uint32_t timeoutMs = std::get<1>(GetParam());
    for (int waitMs : {0, 1000, 5000, 30000}) {
        SCOPED_TRACE("wait " + std::to_string(waitMs) + " ms");
        connect();
        nextAnswerLate(lateMs);
        const int64_t asked = now();
        CerrCapture err;
        const OperationResult first = countingOperation(*link, 3, timeoutMs);
        if (uint32_t(lateMs) <= timeoutMs) {
            EXPECT_TRUE(first.inStep) << "an answer within its read's timeout is on time";
            EXPECT_EQ(first.words, countingWords(3));
        } else {
            EXPECT_FALSE(first.inStep);
            EXPECT_EQ(first.cause, "words of an answer were missing");
            EXPECT_TRUE(link->outOfStep());
        }

        sim::board().clock().advance(waitMs);
        const OperationResult second = countingOperation(*link, 5);
        if (second.started) {
            EXPECT_TRUE(second.inStep) << second.cause;
            EXPECT_EQ(second.words, countingWords(5));
        } else {
            EXPECT_EQ(second.cause, areOutOfStep);
            EXPECT_TRUE(second.words.empty());
            EXPECT_TRUE(link->outOfStep());
            // Not started only while the late answer could not have come
            // within the proof's bound (the read's timeout plus 2 s).
            EXPECT_GT(asked + lateMs, now() - int64_t(timeoutMs) - 2000 - 1);
        }

        // Once the late answer has come, the next operation is in step.
        const int64_t due = asked + lateMs;
        if (now() < due)
            sim::board().clock().advance(due - now());
        const OperationResult third = countingOperation(*link, 2);
        EXPECT_TRUE(third.started);
        EXPECT_TRUE(third.inStep) << third.cause;
        EXPECT_EQ(third.words, countingWords(2));
        EXPECT_FALSE(link->outOfStep());
        for (const std::string& line : err.lines())
            EXPECT_EQ(line.rfind("Dropped ", 0), 0u) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lateness, LinkLateAnswerTable,
    ::testing::Combine(::testing::Values(300, 1100, 2300, 4500, 5000, 6000, 9000, 20000, 47000),
                       ::testing::Values(500u, 2000u, 20000u)),
    [](const ::testing::TestParamInfo<std::tuple<int, uint32_t>>& info) {
        return "Late" + std::to_string(std::get<0>(info.param)) + "msRead"
               + std::to_string(std::get<1>(info.param)) + "ms";
    });

TEST_F(LinkInStep, TheHealthyPathSendsNothingExtraAndWaitsForNothing)
{
    connect();
    const size_t proofs = timestampRequests();
    const int64_t before = now();
    for (int i = 0; i < 10; ++i) {
        const OperationResult r = countingOperation(*link, 3);
        EXPECT_TRUE(r.inStep);
    }
    EXPECT_EQ(timestampRequests(), proofs);
    EXPECT_EQ(now(), before) << "no read waited for a timeout";
}

TEST_F(LinkInStep, TheProofDropsTheLateAnswerInOneLine)
{
    connect();
    nextAnswerLate(3000);
    countingOperation(*link, 3);          // gives up after 2 s
    CerrCapture err;
    const size_t proofs = timestampRequests();
    const OperationResult next = countingOperation(*link, 5);
    EXPECT_TRUE(next.inStep);
    EXPECT_EQ(next.words, countingWords(5));
    EXPECT_EQ(timestampRequests(), proofs + 1);
    EXPECT_EQ(err.lines(), Lines{"Dropped 12 bytes of input that no request asked for."});
}

// The proof's bound: the failed read's timeout plus 2 s, then the operation
// does not start, having sent nothing of its own.
TEST_F(LinkInStep, AnOperationThatCannotBeShownInStepSendsNothing)
{
    connect();
    nextAnswerLate(60000);
    countingOperation(*link, 3, 2000);
    const size_t blocks = sim::board().trace().blocks().size();
    const int64_t before = now();
    LinkOperation op(*link);
    EXPECT_FALSE(op.started());
    EXPECT_FALSE(op.inStep());
    EXPECT_LE(now() - before, 2000 + 2000);
    const std::vector<uint32_t> request = block(countTarget, {5});
    EXPECT_EQ(op.writeWords(2, request.data(), 2000), 0);
    uint32_t word = 0;
    EXPECT_EQ(op.readWords(1, &word, 2000), 0);
    EXPECT_FALSE(op.finish());
    EXPECT_EQ(op.cause(), areOutOfStep);
    // The proof's own request only.
    EXPECT_EQ(sim::board().trace().blocks().size(), blocks + 1);
}

TEST_F(LinkInStep, WithoutAKnownAnswerNoOperationStartsUntilAReset)
{
    link = linkOnFreshBoard(sim::SimConfig());
    ASSERT_TRUE(countingOperation(*link, 3).inStep);
    CerrCapture err;
    // Short: a word is missing.
    {
        LinkOperation op(*link);
        const std::vector<uint32_t> request = block(countTarget, {3});
        op.writeWords(2, request.data(), 2000);
        uint32_t words[4];
        EXPECT_EQ(op.readWords(4, words, 2000), 3);
        EXPECT_FALSE(op.finish());
    }
    const size_t blocks = sim::board().trace().blocks().size();
    const OperationResult next = countingOperation(*link, 5);
    EXPECT_FALSE(next.started);
    EXPECT_EQ(next.cause, areOutOfStep);
    EXPECT_EQ(sim::board().trace().blocks().size(), blocks) << "nothing sent";

    link->resetBoard();
    EXPECT_FALSE(link->outOfStep());
    const OperationResult afterReset = countingOperation(*link, 5);
    EXPECT_TRUE(afterReset.inStep);
    EXPECT_EQ(afterReset.words, countingWords(5));
}

// "Reset connection" ends the state at once: the board reset drops the
// answers it still held, so nothing late comes after it.
TEST_F(LinkInStep, ABoardResetEndsTheStateAndTheLateAnswerNeverComes)
{
    connect();
    nextAnswerLate(10000);
    countingOperation(*link, 3);
    ASSERT_TRUE(link->outOfStep());
    link->resetBoard();
    EXPECT_EQ(link->drainInput().words, 0);
    EXPECT_FALSE(link->outOfStep());
    const size_t proofs = timestampRequests();
    sim::board().clock().advance(10000);
    CerrCapture err;
    const OperationResult next = countingOperation(*link, 5);
    EXPECT_TRUE(next.inStep);
    EXPECT_EQ(next.words, countingWords(5));
    EXPECT_EQ(timestampRequests(), proofs) << "no proof after a reset";
    EXPECT_EQ(err.text(), "");
}

// The known answer seen may be a late duplicate of an earlier proof's; the
// proof looks once more and finds its own answer right behind it.
TEST_F(LinkInStep, ALateDuplicateOfAProofAnswerIsLookedPast)
{
    connect();
    {
        LinkOperation op(*link);
        const std::vector<uint32_t> request = block(countTarget, {3});
        op.writeWords(2, request.data(), 2000);
        uint32_t words[4];
        op.readWords(4, words, 2000);     // short: out of step
    }
    // What an earlier proof's late answer looks like, and this proof's own
    // answer coming a moment behind it.
    const uint32_t t = sim::board().config().firmwareTimestamp;
    sim::board().answerBytes({uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)});
    nextAnswerLate(100);
    CerrCapture err;
    const OperationResult next = countingOperation(*link, 5);
    EXPECT_TRUE(next.inStep) << next.cause;
    EXPECT_EQ(next.words, countingWords(5));
    EXPECT_EQ(err.lines(), Lines{"Dropped 4 bytes of input that no request asked for."});
}

TEST_F(LinkInStep, ABoardThatKeepsSendingCannotBeShownInStep)
{
    connect();
    nextAnswerLate(3000);
    countingOperation(*link, 3);
    sim::board().answerBytes(countingBytes(size_t(usblink::inStepByteLimit) + 65536));
    CerrCapture err;
    const OperationResult next = countingOperation(*link, 5);
    EXPECT_FALSE(next.started);
    EXPECT_EQ(next.cause, areOutOfStep);
    ASSERT_EQ(err.lines().size(), 1u);
    EXPECT_EQ(err.lines()[0].rfind("Dropped ", 0), 0u);
}

class LinkSurplus : public LinkInStep, public ::testing::WithParamInterface<SurplusCase> {};

TEST_P(LinkSurplus, NeverBecomesData)
{
    connect();
    checkSurplusNeverBecomesData(GetParam(), *link);
}

INSTANTIATE_TEST_SUITE_P(
    AfterOneAnswer, LinkSurplus, ::testing::ValuesIn(surplusCases()),
    [](const ::testing::TestParamInfo<SurplusCase>& info) { return info.param.name; });

// An answer ended by a short packet costs no look behind it; one that
// filled its transfer is looked past once, briefly.
TEST_F(LinkInStep, OnlyAnAnswerOnAPacketBoundaryIsLookedPast)
{
    connect();
    int64_t before = now();
    EXPECT_TRUE(countingOperation(*link, 3).inStep);
    EXPECT_EQ(now(), before);
    before = now();
    EXPECT_TRUE(countingOperation(*link, 128).inStep);
    EXPECT_EQ(now() - before, int64_t(usblink::surplusLookMs));
}

// Each operation names the cause of its own first failure.
TEST_F(LinkInStep, AnOperationKeepsTheCauseOfItsFirstFailure)
{
    connect();
    CerrCapture err;
    {
        LinkOperation op(*link);
        const std::vector<uint32_t> request = block(countTarget, {3});
        op.writeWords(2, request.data(), 2000);
        uint32_t words[4];
        EXPECT_EQ(op.readWords(4, words, 2000), 3);
        EXPECT_EQ(op.cause(), "words of an answer were missing");
        // The link blocked afterwards, by a call outside the operation.
        sim::board().config().stallIn = true;
        op.usbLink().readWords(1, words, 2000);
        ASSERT_FALSE(link->isOk());
        EXPECT_FALSE(op.finish());
        EXPECT_EQ(op.cause(), "words of an answer were missing");
    }
    const OperationResult blocked = countingOperation(*link, 1);
    EXPECT_FALSE(blocked.started);
    EXPECT_EQ(blocked.cause, "the link is blocked");
}

// Input dropped before a request within the operation: the answers were
// out of step, and the operation ends there.
TEST_F(LinkInStep, InputDroppedBeforeARequestFailsTheOperation)
{
    connect();
    CerrCapture err;
    LinkOperation op(*link);
    const std::vector<uint32_t> request = block(countTarget, {3});
    op.writeWords(2, request.data(), 2000);
    uint32_t words[3];
    EXPECT_EQ(op.readWords(2, words, 2000), 2);
    EXPECT_TRUE(op.inStep());
    EXPECT_EQ(op.writeWords(2, request.data(), 2000), 2);
    EXPECT_FALSE(op.inStep());
    EXPECT_EQ(op.cause(), "the answers were out of step");
    EXPECT_EQ(op.readWords(3, words, 2000), 0) << "the operation ended at the drop";
    EXPECT_EQ(err.lines(), Lines{"Dropped 4 bytes of input that no request asked for."});
}

// A signal during libusb's poll interrupts event handling: the wait goes on
// (bulk reads and writes, control requests), and the operation is whole.
struct InterruptedCase {
    const char* name;
    int calls;
};

void PrintTo(const InterruptedCase& c, std::ostream* out) { *out << c.name; }

class LinkInterruptedEvents : public LinkInStep,
                              public ::testing::WithParamInterface<InterruptedCase> {};

TEST_P(LinkInterruptedEvents, AreHandledAgain)
{
    connect();
    const int calls = GetParam().calls;
    auto interruptNext = [calls] {
        sim::board().config().eventsInterruptedAt = int(sim::stats().eventCalls) + 1;
        sim::board().config().eventsInterruptedCalls = calls;
    };
    CerrCapture err;
    LinkOperation op(*link);
    interruptNext();
    const std::vector<uint32_t> request = block(countTarget, {3000});
    EXPECT_EQ(op.writeWords(2, request.data(), 2000), 2);
    interruptNext();
    std::vector<uint32_t> words(3000);
    EXPECT_EQ(op.readWords(3000, words.data(), 2000), 3000);
    EXPECT_EQ(words, countingWords(3000));
    interruptNext();
    EXPECT_NE(op.queryStatus(), 0u);
    EXPECT_TRUE(op.finish()) << op.cause();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link->status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Interruptions, LinkInterruptedEvents,
    ::testing::Values(InterruptedCase{"Once", 1}, InterruptedCase{"ThreeTimes", 3}),
    [](const ::testing::TestParamInfo<InterruptedCase>& info) { return info.param.name; });

// Event handling fails during a read, and the wait for the cancelled
// transfers is interrupted in turn: that wait goes on within its budget
// and gets the pool back, so only a board reset is needed, not a reopen.
TEST_F(LinkInStep, TheWaitForCancelledTransfersGoesOnWhenInterrupted)
{
    connect();
    sim::Board& board = sim::board();
    board.config().eventsFailAt = int(sim::stats().eventCalls) + 1;
    board.config().eventsInterruptedAt = int(sim::stats().eventCalls) + 2;
    board.config().eventsInterruptedCalls = 3;
    CerrCapture err;
    std::vector<uint32_t> words(70000);
    link->readWords(70000, words.data(), 2000, false);
    EXPECT_EQ(err.lines(), (Lines{"Error handling events: LIBUSB_ERROR_IO",
                                  "Error receiving data: LIBUSB_ERROR_IO"}));
    EXPECT_EQ(link->transfers.size(), 32u) << "nothing stranded";
    link->resetBoard();
    EXPECT_TRUE(countingOperation(*link, 5).inStep);
}

// Interruptions that never stop end the wait at its deadline, as a failure
// of event handling.
TEST_F(LinkInStep, EndlessInterruptionsEndAtTheWaitsDeadline)
{
    connect();
    sim::board().config().eventsInterruptedAt = int(sim::stats().eventCalls) + 1;
    sim::board().config().eventsInterruptedCalls = INT_MAX;
    CerrCapture err;
    uint32_t word = 0;
    EXPECT_EQ(link->readWords(1, &word, 50, false), 0);
    ASSERT_FALSE(err.lines().empty());
    EXPECT_EQ(err.lines().front(), "Error handling events: LIBUSB_ERROR_INTERRUPTED");
    EXPECT_FALSE(link->isOk());
    sim::board().config().eventsInterruptedAt = 0;
    err.clear();
}

// The device goes in the middle of a transfer: the transfer ends as a lost
// device, and the link says the device is missing, not merely blocked.
class LinkDeviceLostMidTransfer : public LinkInStep, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkDeviceLostMidTransfer, NamesTheDeviceMissing)
{
    const bool write = GetParam();
    connect();
    sim::Board& board = sim::board();
    board.config().lostDeviceAfterBytes = board.inDelivered() + board.outAcceptedBytes() + 1000;
    CerrCapture err;
    LinkOperation op(*link);
    std::vector<uint32_t> words = block(echoTarget, countingWords(2999));
    if (write) {
        EXPECT_LT(op.writeWords(3000, words.data(), 2000), 3000);
    } else {
        board.answerBytes(countingBytes(12000));
        EXPECT_EQ(op.readWords(3000, words.data(), 2000), 250);
    }
    EXPECT_FALSE(op.finish());
    EXPECT_TRUE(link->deviceMissing());
    EXPECT_EQ(op.cause(), "the device is missing");
    EXPECT_EQ(failureCause(*link), "the device is missing");
    err.clear();
}

INSTANTIATE_TEST_SUITE_P(Directions, LinkDeviceLostMidTransfer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Write" : "Read";
                         });

// A drain read that got bytes returns with them: its transfer is not sent
// out again to wait its whole timeout once more.
TEST_F(LinkInStep, ADrainReadReturnsOnceBytesCame)
{
    connect();
    sim::board().answerBytes(countingBytes(100));
    const int64_t before = now();
    EXPECT_EQ(link->drainInput(250).words, 25);
    EXPECT_EQ(now() - before, 250) << "one quiet read after the bytes, not two";
}

}  // namespace
