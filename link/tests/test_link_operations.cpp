// An operation's view of its exchanges, on the simulated board: whether an
// exchange since its mark failed or its answers fell out of step, a late
// answer dropped by the next operation's proof rather than read as its
// own, the count of exchanges made outside every operation, and the
// missing device named apart from a blocked link.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board.h"
#include "failurecause.h"
#include "linkconstants.h"
#include "linkoperation.h"
#include "linkscenarios.h"
#include "linktestsupport.h"

using namespace linktest;

namespace {

class LinkOperations : public ::testing::Test {
public:
    void start(const sim::SimConfig& config = sim::SimConfig())
    {
        link.reset();
        link = linkOnFreshBoard(config);
        ASSERT_EQ(link->status(), 0);
    }

    void request(uint32_t n)
    {
        const std::vector<uint32_t> words = block(countTarget, {n});
        link->writeWords(int64_t(words.size()), words.data(), 2000);
    }

    // One request of n words to the counting unit and its answer.
    std::vector<uint32_t> exchange(uint32_t n, uint32_t timeoutMs = 2000)
    {
        request(n);
        return readBack(*link, n, timeoutMs);
    }

    // The next answer of the board comes lateMs after it was asked for.
    static void nextAnswerLate(int lateMs)
    {
        sim::Board& b = sim::board();
        b.config().lateAnswerMs = lateMs;
        b.config().lateAnswerAt = b.answersQueued() + 1;
    }

    std::unique_ptr<LinkProbe> link;
};

struct OperationCase {
    const char* name;
    std::function<void(sim::SimConfig&)> configure;
    // The operation's exchanges, after its mark.
    std::function<void(LinkOperations&, UsbLink&)> run;
    bool failed;
};

void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.name; }

class LinkOperationCases : public LinkOperations,
                           public ::testing::WithParamInterface<OperationCase> {};

TEST_P(LinkOperationCases, TheMarkSaysWhetherTheAnswersStayedInStep)
{
    const OperationCase& c = GetParam();
    start();
    // Input left over from before the operation, dropped before its first
    // request, is not the operation's.
    request(2);
    ASSERT_EQ(readBack(*link, 1), countingWords(1));
    if (c.configure)
        c.configure(sim::board().config());

    CerrCapture err;
    const UsbLink::OperationMark mark = link->mark();
    c.run(*this, *link);
    EXPECT_EQ(link->failedSince(mark), c.failed) << err.text();

    // A later operation starts afresh once the link is quiet and healthy.
    if (link->isOk()) {
        const UsbLink::OperationMark next = link->mark();
        sim::board().config().surplusInBytes = 0;
        EXPECT_EQ(exchange(3), countingWords(3));
        EXPECT_FALSE(link->failedSince(next));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, LinkOperationCases,
    ::testing::Values(
        OperationCase{"WholeAnswers", nullptr,
                      [](LinkOperations& t, UsbLink&) {
                          t.exchange(3);
                          t.exchange(2);
                      },
                      false},
        OperationCase{"EarlyReturnWithNothing", nullptr,
                      [](LinkOperations& t, UsbLink& link) {
                          t.exchange(3);
                          uint32_t words[4] = {};
                          link.readWords(4, words, 250, true);
                      },
                      false},
        OperationCase{"ShortAnswer", nullptr,
                      [](LinkOperations& t, UsbLink& link) {
                          t.request(3);
                          readBack(link, 4);
                      },
                      true},
        OperationCase{"SurplusDroppedBeforeALaterRequest",
                      [](sim::SimConfig& c) { c.surplusInBytes = 4; },
                      [](LinkOperations& t, UsbLink&) {
                          t.exchange(1);
                          t.exchange(1);
                      },
                      true},
        OperationCase{"WriteNotTakenWhole",
                      // Eight bytes went out before the mark.
                      [](sim::SimConfig& c) { c.outAcceptBytes = 12; },
                      [](LinkOperations& t, UsbLink&) { t.request(1); }, true},
        OperationCase{"ReadStalled", [](sim::SimConfig& c) { c.stallIn = true; },
                      [](LinkOperations& t, UsbLink&) { t.exchange(1); }, true},
        OperationCase{"FailedControlRequest",
                      [](sim::SimConfig& c) { c.controlFailAt = 1; },
                      [](LinkOperations&, UsbLink& link) { link.queryStatus(); }, true}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

TEST_F(LinkOperations, ACallRefusedWhileBlockedFailsTheOperation)
{
    sim::SimConfig config;
    config.stallIn = true;
    start(config);
    exchange(1);
    ASSERT_FALSE(link->isOk());

    const UsbLink::OperationMark mark = link->mark();
    EXPECT_FALSE(link->failedSince(mark));
    link->writeRegister(countTarget, 1, 2000);
    EXPECT_TRUE(link->failedSince(mark));
}

// A late answer, however late within the bound of the next operation's
// proof (the failed read's timeout plus 2 s), is dropped by that proof in
// one line; the operation gets its own answer whole, and the one after it
// sends no proof and waits for nothing. (Lateness beyond the bound, and
// waits between the operations: test_link_instep.)
struct LateCase {
    const char* name;
    uint32_t readTimeoutMs;
    int lateMs;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LinkLateAnswers : public LinkOperations, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LinkLateAnswers, AreDroppedNotRead)
{
    const LateCase& c = GetParam();
    start();
    readTimestampAtConnection(*link);
    nextAnswerLate(c.lateMs);
    const OperationResult first = countingOperation(*link, 3, c.readTimeoutMs);
    EXPECT_EQ(first.words, std::vector<uint32_t>{});
    EXPECT_FALSE(first.inStep);
    EXPECT_EQ(first.cause, "words of an answer were missing");

    CerrCapture err;
    const OperationResult next = countingOperation(*link, 5);
    EXPECT_TRUE(next.started);
    EXPECT_TRUE(next.inStep) << next.cause;
    EXPECT_EQ(next.words, countingWords(5));
    EXPECT_EQ(err.lines(), Lines{"Dropped 12 bytes of input that no request asked for."});

    // In step once: the operation after it sends its own request alone and
    // waits for nothing.
    const size_t blocks = sim::board().trace().blocks().size();
    const int64_t before = sim::board().clock().nowMs();
    EXPECT_EQ(countingOperation(*link, 2).words, countingWords(2));
    EXPECT_EQ(sim::board().clock().nowMs(), before);
    EXPECT_EQ(sim::board().trace().blocks().size(), blocks + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lateness, LinkLateAnswers,
    ::testing::Values(LateCase{"PastTheOldDrainWindow", 2000, 2300},
                      LateCase{"NearlyTwiceTheTimeout", 2000, 3900},
                      LateCase{"ShortTimeoutRead", 500, 950},
                      LateCase{"LongTimeoutRead", 20000, 30000}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

// The proof ends once the known answer came (and the short look for a
// packet behind it): after a 20 s read whose answer came 23 s late, the
// next operation's request goes out right after the late answer, not a
// whole read timeout later.
TEST_F(LinkOperations, TheProofEndsOnceTheLateAnswerCame)
{
    start();
    readTimestampAtConnection(*link);
    nextAnswerLate(23000);
    const int64_t asked = sim::board().clock().nowMs();
    EXPECT_FALSE(countingOperation(*link, 3, 20000).inStep);
    CerrCapture err;
    LinkOperation op(*link);
    EXPECT_TRUE(op.started());
    EXPECT_EQ(sim::board().clock().nowMs() - asked, 23000 + int64_t(usblink::lateDuplicateLookMs));
    EXPECT_EQ(err.lines(), Lines{"Dropped 12 bytes of input that no request asked for."});
    const std::vector<uint32_t> request = block(countTarget, {5});
    op.writeWords(int64_t(request.size()), request.data(), 2000);
    std::vector<uint32_t> words(5);
    EXPECT_EQ(op.readWords(5, words.data(), 2000), 5);
    EXPECT_EQ(words, countingWords(5));
    EXPECT_TRUE(op.finish());
}

// Outside every operation no proof can come first: after a failure such a
// request may be answered by what came late. The link counts these
// exchanges, the check the programs' window tests make; the calls of
// operations (their proofs and the calls made through usbLink() while
// they are open included) and a board reset with its drain are not
// counted.
TEST_F(LinkOperations, ExchangesOutsideOperationsAreCounted)
{
    start();
    EXPECT_EQ(link->exchangesOutsideOperations(), 0u) << "the open makes none";
    readTimestampAtConnection(*link);
    EXPECT_EQ(countingOperation(*link, 3).words, countingWords(3));
    nextAnswerLate(3000);
    EXPECT_FALSE(countingOperation(*link, 3).inStep);
    EXPECT_TRUE(countingOperation(*link, 2).inStep) << "after its proof";
    {
        LinkOperation op(*link);
        op.queryStatus();
        op.usbLink().writeRegister(countTarget, 0, 2000);
        uint32_t word = 0;
        op.usbLink().readWords(1, &word, 100, true);
    }
    link->resetBoard();
    link->drainInput();
    EXPECT_EQ(link->exchangesOutsideOperations(), 0u);

    const uint64_t ofAll = UsbLink::exchangesOutsideOperationsOfAllLinks();
    EXPECT_EQ(exchange(3), countingWords(3));           // a request and a read
    link->writeRegister(countTarget, 0, 2000);
    uint32_t bytes[1] = {};
    link->readBytes(4, bytes, 100, true);
    link->queryStatus();                                // two control requests
    EXPECT_EQ(link->exchangesOutsideOperations(), 6u);
    EXPECT_EQ(UsbLink::exchangesOutsideOperationsOfAllLinks() - ofAll, 6u);

    // Refused calls of a blocked link count too: the path forgot its
    // operation all the same.
    sim::board().config().stallIn = true;
    exchange(1);
    ASSERT_FALSE(link->isOk());
    link->writeRegister(countTarget, 0, 2000);
    EXPECT_EQ(link->exchangesOutsideOperations(), 9u);
}

struct CauseCase {
    const char* name;
    std::function<void(sim::SimConfig&)> atOpen;
    std::function<void(sim::SimConfig&)> later;
    bool missing;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class LinkFailureCauses : public LinkOperations,
                          public ::testing::WithParamInterface<CauseCase> {};

TEST_P(LinkFailureCauses, AMissingDeviceIsNamedApartFromABlockedLink)
{
    const CauseCase& c = GetParam();
    sim::SimConfig config;
    if (c.atOpen)
        c.atOpen(config);
    sim::reset(config);
    sim::board().setUnit(countTarget, std::make_unique<CountingUnit>());
    CerrCapture err;
    link = std::make_unique<LinkProbe>(fx3Vendor, fx3Product);
    if (c.later)
        c.later(sim::board().config());
    exchange(2);
    EXPECT_FALSE(link->isOk());
    EXPECT_EQ(link->deviceMissing(), c.missing) << err.text();
    EXPECT_EQ(failureCause(*link), c.missing ? "the device is missing" : "the link is blocked");

    // A new open on a board that is there again starts without the cause.
    link.reset();
    link = linkOnFreshBoard(sim::SimConfig());
    EXPECT_FALSE(link->deviceMissing());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, LinkFailureCauses,
    ::testing::Values(
        CauseCase{"NoDeviceAtOpen", [](sim::SimConfig& c) { c.devicePresent = false; }, nullptr,
                  true},
        CauseCase{"UnpluggedAfterOpen", nullptr, [](sim::SimConfig& c) { c.lostDevice = true; },
                  true},
        CauseCase{"KernelDriverInTheWay", [](sim::SimConfig& c) { c.kernelDriverActive = true; },
                  nullptr, false},
        CauseCase{"StalledRead", nullptr, [](sim::SimConfig& c) { c.stallIn = true; }, false},
        CauseCase{"WriteNotTaken", nullptr, [](sim::SimConfig& c) { c.outAcceptBytes = 0; },
                  false}),
    [](const ::testing::TestParamInfo<CauseCase>& info) { return info.param.name; });

}  // namespace
