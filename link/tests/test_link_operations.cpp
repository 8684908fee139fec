// An operation's view of its exchanges, on the simulated board: whether an
// exchange since its mark failed or its answers fell out of step, the quiet
// the link waits for after a read that came back short, so that a late
// answer is dropped rather than read as the next one's, and the missing
// device named apart from a blocked link.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board.h"
#include "failurecause.h"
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

// A request made outside every operation (by a caller not built on
// operations) cannot be preceded by the in-step proof: an answer that comes
// after its read gave up is dropped by the quiet wait before it, however
// late within that read's own timeout, and the request gets its own answer,
// whole. (Within operations the proof does this: test_link_instep.)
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
    nextAnswerLate(c.lateMs);
    const UsbLink::OperationMark mark = link->mark();
    EXPECT_EQ(exchange(3, c.readTimeoutMs), std::vector<uint32_t>{});
    EXPECT_TRUE(link->failedSince(mark));
    EXPECT_EQ(failureCause(*link), "the answers were out of step");

    CerrCapture err;
    const UsbLink::OperationMark next = link->mark();
    EXPECT_EQ(exchange(5), countingWords(5));
    EXPECT_EQ(err.lines(), Lines{"Dropped 12 bytes of input that no request asked for."});
    EXPECT_FALSE(link->failedSince(next)) << "the drop came before its first request";

    // Quiet once: the request after it waits for nothing.
    const int64_t before = sim::board().clock().nowMs();
    EXPECT_EQ(exchange(2), countingWords(2));
    EXPECT_EQ(sim::board().clock().nowMs(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Lateness, LinkLateAnswers,
    ::testing::Values(LateCase{"PastTheOldDrainWindow", 2000, 2300},
                      LateCase{"NearlyTwiceTheTimeout", 2000, 3900},
                      LateCase{"ShortTimeoutRead", 500, 950},
                      LateCase{"LongTimeoutRead", 20000, 30000}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

// The quiet wait lasts one timeout after the last byte that came: a drain
// read that got the late answer returns with it rather than waiting out its
// timeout once more.
TEST_F(LinkOperations, TheQuietWaitEndsOneTimeoutAfterTheLateAnswer)
{
    start();
    nextAnswerLate(23000);
    const int64_t asked = sim::board().clock().nowMs();
    EXPECT_EQ(exchange(3, 20000), std::vector<uint32_t>{});
    CerrCapture err;
    request(5);
    EXPECT_EQ(sim::board().clock().nowMs() - asked, 23000 + 20000);
    EXPECT_EQ(err.lines(), Lines{"Dropped 12 bytes of input that no request asked for."});
    EXPECT_EQ(readBack(*link, 5), countingWords(5));
}

TEST_F(LinkOperations, TheQuietWaitIsBoundedForABoardThatKeepsSending)
{
    start();
    nextAnswerLate(2100);
    exchange(3);
    // Far more than a drain takes, arriving as the quiet wait runs.
    sim::board().answerBytes(countingBytes(size_t(drainWordLimit) * 4 + 65536));
    CerrCapture err;
    request(1);
    ASSERT_EQ(err.lines().size(), 2u) << err.text();
    EXPECT_EQ(err.lines()[0].rfind("Drain stopped after ", 0), 0u) << err.text();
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
