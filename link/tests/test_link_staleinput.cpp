// Input no request asked for, on the simulated board: surplus bytes after
// an answer are dropped before the next request, in one line, and never
// read as its answer, also for requests made outside operations; an answer
// that came after its read had timed out is dropped by the next
// operation's proof (outside operations nothing can show where the answers
// stand, and the programs make no request there: test_link_operations); the
// drain after a board reset has a budget; a write the board did not take
// ends the traffic at once, with one "Blocked" for the calls refused after
// it.
#include <gtest/gtest.h>

#include <functional>

#include "board.h"
#include "linkscenarios.h"
#include "linktestsupport.h"

using namespace linktest;

namespace {

class LinkStaleInput : public ::testing::Test {
protected:
    void start(const sim::SimConfig& config)
    {
        link.reset();
        link = linkOnFreshBoard(config);
        ASSERT_EQ(link->status(), 0);
    }

    // One request of n words to the counting unit and its answer.
    std::vector<uint32_t> exchange(uint32_t n, uint32_t timeoutMs = 2000)
    {
        const std::vector<uint32_t> request = block(countTarget, {n});
        link->writeWords(int64_t(request.size()), request.data(), 2000);
        return readBack(*link, n, timeoutMs);
    }

    std::unique_ptr<LinkProbe> link;
};

std::vector<uint32_t> counting(uint32_t n)
{
    std::vector<uint32_t> words(n);
    for (uint32_t i = 0; i < n; ++i)
        words[i] = i;
    return words;
}

struct StaleCase {
    const char* name;
    std::function<void(sim::SimConfig&)> configure;
    // Set right before the first exchange (the board has answered the
    // link's start-up by then).
    std::function<void(sim::Board&)> beforeFirst;
    std::vector<uint32_t> firstAnswer;   // what the first exchange gets
    Lines lines;                         // what the second request prints
    bool everyAnswer = false;            // the board adds stale bytes to each answer
    // Each exchange is an operation on a connected link (the timestamp
    // read), so the proof comes before it where the answers went out of
    // step; else the exchanges are the link's raw calls.
    bool inOperations = false;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

class LinkStaleCases : public LinkStaleInput, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(LinkStaleCases, TheNextAnswerStartsAtItsFirstWord)
{
    const StaleCase& c = GetParam();
    sim::SimConfig config;
    c.configure(config);
    start(config);
    if (c.inOperations)
        readTimestampAtConnection(*link);
    const auto exchangeOf = [this, &c](uint32_t n) {
        return c.inOperations ? countingOperation(*link, n).words : exchange(n);
    };
    if (c.beforeFirst)
        c.beforeFirst(sim::board());
    EXPECT_EQ(exchangeOf(3), c.firstAnswer);

    CerrCapture err;
    EXPECT_EQ(exchangeOf(5), counting(5));
    EXPECT_EQ(err.lines(), c.lines);
    EXPECT_EQ(link->status(), 0);

    // Once dropped, nothing more: the third request costs no drain.
    err.clear();
    const int64_t before = sim::board().clock().nowMs();
    EXPECT_EQ(exchangeOf(2), counting(2));
    EXPECT_EQ(err.lines(), c.everyAnswer ? c.lines : Lines{});
    EXPECT_EQ(sim::board().clock().nowMs(), before) << "no read waited for a timeout";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LinkStaleCases,
    ::testing::Values(
        StaleCase{"Nothing", [](sim::SimConfig&) {}, nullptr, counting(3), {}},
        StaleCase{"SurplusBytesAfterEachAnswer",
                  [](sim::SimConfig& c) { c.surplusInBytes = 4; }, nullptr, counting(3),
                  {"Dropped 4 bytes of input that no request asked for."}, true},
        // The answer comes 100 ms after its read gave up: the next
        // operation's proof drops it rather than taking it for its own.
        StaleCase{"AnswerAfterItsTimeout", [](sim::SimConfig& c) { c.lateAnswerMs = 2100; },
                  [](sim::Board& b) { b.config().lateAnswerAt = b.answersQueued() + 1; }, {},
                  {"Dropped 12 bytes of input that no request asked for."}, false, true},
        // Part of an answer came in time; its rest and the answer of the
        // request after it follow late.
        StaleCase{"RestOfAnAnswerAfterItsTimeout",
                  [](sim::SimConfig& c) { c.lateAnswerMs = 2100; },
                  [](sim::Board& b) {
                      b.answerWords({0});
                      b.config().lateAnswerAt = b.answersQueued() + 1;
                      b.answerWords({1, 2});
                  },
                  {0},
                  {"Dropped 20 bytes of input that no request asked for."}, false, true}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

TEST_F(LinkStaleInput, ADrainOfABoardThatKeepsSendingEndsAtItsBudget)
{
    start(sim::SimConfig());
    sim::board().answerBytes(countingBytes(size_t(drainWordLimit) * 4 + 65536));
    CerrCapture err;
    const DrainResult drained = link->drainInput();
    EXPECT_TRUE(drained.stoppedAtLimit);
    EXPECT_GE(drained.words, drainWordLimit);
    EXPECT_EQ(err.lines(), Lines{"Drain stopped after " + std::to_string(drained.words)
                                 + " words: the board keeps sending."});
    EXPECT_EQ(link->status(), 0);
}

TEST_F(LinkStaleInput, AWriteTheBoardDidNotTakeEndsTheTrafficAtOnce)
{
    sim::SimConfig config;
    config.outAcceptBytes = 12;   // one register write and half of the next
    start(config);
    CerrCapture err;
    link->writeRegister(countTarget, 1, 2000);
    EXPECT_TRUE(link->isOk());

    const int64_t before = sim::board().clock().nowMs();
    for (int i = 0; i < 1000; ++i)
        link->writeRegister(countTarget, 1, 2000);
    uint32_t word = 0;
    EXPECT_EQ(link->readWords(1, &word, 2000, false), 0);
    EXPECT_EQ(link->status(), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(err.lines(), (Lines{shortPacketLine, "Error sending data: LIBUSB_ERROR_TIMEOUT",
                                  "Blocked"}));
    EXPECT_LE(sim::board().clock().nowMs() - before, 2000) << "one timeout, not one per write";

    // A board reset lets data flow again, and a refusal after it says so.
    err.clear();
    link->resetBoard();
    EXPECT_TRUE(link->isOk());
    link->writeRegister(countTarget, 1, 2000);
    link->writeRegister(countTarget, 1, 2000);
    EXPECT_EQ(err.lines(), (Lines{shortPacketLine, "Error sending data: LIBUSB_ERROR_TIMEOUT",
                                  "Blocked"}));
}

}  // namespace
