// The board model on its own: OUT parsing, dispatch, the IN queue, the
// vendor requests and the board reset.
#include <gtest/gtest.h>

#include <memory>

#include "board.h"
#include "errorcodes.h"
#include "stats.h"
#include "units.h"
#include "wordbytes.h"

using sim::Board;
using sim::SimConfig;

namespace {

// Records the blocks it gets and answers each with one word per value word
// plus one, so a test sees both dispatch and the answer path.
class RecordingUnit : public sim::Unit {
public:
    // log is held by reference, so the vector the test passes must outlive the board that owns
    // this unit; resets may be null when a test does not count resets.
    explicit RecordingUnit(std::vector<std::vector<uint32_t>>& log, int* resets = nullptr)
        : log(log), resets(resets) {}
    // Logs the whole block, header included, then answers only the value words, each plus one: for
    // {0x04000002, 0x11111111, 0x22222222} the loop from index 1 answers 0x11111112, 0x22222223.
    void onBlock(const std::vector<uint32_t>& block, Board& board) override
    {
        log.push_back(block);
        std::vector<uint32_t> answer;
        for (size_t i = 1; i < block.size(); ++i)
            answer.push_back(block[i] + 1);
        board.answerWords(answer);
    }
    void onBoardReset(Board&) override
    {
        if (resets)
            ++*resets;
    }

private:
    std::vector<std::vector<uint32_t>>& log;
    int* resets;
};

// Sizes the buffer from inAvailable and expects readIn to fill all of it, so one call drains the
// IN queue and returns its bytes in order.
std::vector<uint8_t> readAll(Board& b)
{
    std::vector<uint8_t> out(b.inAvailable());
    EXPECT_EQ(b.readIn(out.data(), out.size()), out.size());
    return out;
}

// Each header keeps its target in the top byte and its value-word count below, as loopbackBlock
// builds them: 0x04000002 is target 4 with two words, and 0x05000003 is target 5 with three.
const std::vector<std::vector<uint32_t>> kStream = {
    {0x04000002, 0x11111111, 0x22222222},
    {0x09000000},                           // a header with no value words
    {0x04000001, 0xABCDEF01},
    {0x05000003, 1, 2, 3},
};

// Concatenates the blocks with nothing between them, since the board finds block boundaries only
// from the counts in the headers.
std::vector<uint8_t> streamBytes()
{
    std::vector<uint8_t> all;
    for (const auto& block : kStream) {
        const auto b = bytesOf(block);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

}  // namespace

// Chunks of 1, 3 and 5 bytes split headers and value words mid-word, 12 ends exactly on the first
// block's three words, and all.size() sends everything in one write; every chunking must give the
// same blocks and leave nothing pending.
TEST(BoardOut, BlocksAreTheSameWhateverTheChunking)
{
    const std::vector<uint8_t> all = streamBytes();
    for (size_t chunk : {size_t(1), size_t(3), size_t(5), size_t(12), all.size()}) {
        SCOPED_TRACE(chunk);
        // A fresh board for each chunk size, so a partial block left by one size cannot carry into
        // the next.
        Board b;
        for (size_t pos = 0; pos < all.size(); pos += chunk) {
            const size_t n = std::min(chunk, all.size() - pos);
            EXPECT_EQ(b.writeOut(all.data() + pos, n), n);
        }
        EXPECT_EQ(b.trace().blocks(), kStream);
        EXPECT_EQ(b.pendingOutBytes(), 0u);
    }
}

TEST(BoardOut, AnUnfinishedBlockWaitsForItsLastBytes)
{
    Board b;
    const auto bytes = bytesOf({0x04000002, 7, 8});
    // One byte short of the block's 12, the board holds 11 pending bytes and traces nothing until
    // the last byte arrives.
    b.writeOut(bytes.data(), bytes.size() - 1);
    EXPECT_TRUE(b.trace().blocks().empty());
    EXPECT_EQ(b.pendingOutBytes(), bytes.size() - 1);
    b.writeOut(bytes.data() + bytes.size() - 1, 1);
    EXPECT_EQ(b.trace().blocks(), (std::vector<std::vector<uint32_t>>{{0x04000002, 7, 8}}));
}

TEST(BoardOut, BlocksGoToTheUnitOfTheirTargetAndOthersPassSilently)
{
    std::vector<std::vector<uint32_t>> toFour, toFive;
    Board b;
    b.setUnit(4, std::make_unique<RecordingUnit>(toFour));
    b.setUnit(5, std::make_unique<RecordingUnit>(toFive));
    const std::vector<uint8_t> all = streamBytes();
    b.writeOut(all.data(), all.size());

    // Blocks 0 and 2 reach target 4 and block 3 reaches target 5, in stream order; their answers
    // queue in that same order, block 3's 1, 2, 3 becoming 2, 3, 4.
    EXPECT_EQ(toFour, (std::vector<std::vector<uint32_t>>{kStream[0], kStream[2]}));
    EXPECT_EQ(toFive, (std::vector<std::vector<uint32_t>>{kStream[3]}));
    // Target 9 has no unit: traced, no answer.
    EXPECT_EQ(b.trace().blocks(9).size(), 1u);
    EXPECT_EQ(readAll(b), bytesOf({0x11111112, 0x22222223, 0xABCDEF02, 2, 3, 4}));
}

TEST(BoardOut, AcceptsNoMoreThanOutAcceptBytes)
{
    SimConfig c;
    c.outAcceptBytes = 10;
    Board b(c);
    const auto bytes = bytesOf({0x04000001, 5, 0x04000001, 6});
    // With outAcceptBytes at 10, the first write takes all 6 bytes, the second only the 4 left of
    // the budget though 10 are offered, and an empty write takes nothing.
    EXPECT_EQ(b.writeOut(bytes.data(), 6), 6u);
    EXPECT_EQ(b.writeOut(bytes.data() + 6, 10), 4u);
    EXPECT_EQ(b.writeOut(bytes.data() + 16, 0), 0u);
    EXPECT_EQ(b.outAcceptedBytes(), 10);
    // Only the accepted bytes count: the first block, and two bytes of the next.
    EXPECT_EQ(b.trace().blocks().size(), 1u);
    EXPECT_EQ(b.pendingOutBytes(), 2u);
}

// Word 0x04030201 comes out as 1, 2, 3, 4, so words queue little-endian, and three 0xEE surplus
// bytes follow each answer: 4 + 3 + 2 + 3 = 12 bytes.
TEST(BoardIn, AnswersQueueLittleEndianWithSurplusAfterEach)
{
    SimConfig c;
    c.surplusInBytes = 3;
    Board b(c);
    b.answerWords({0x04030201});
    b.answerBytes({0xAA, 0xBB});
    EXPECT_EQ(b.inAvailable(), 4u + 3 + 2 + 3);
    uint8_t first[5];
    // A read stops wherever its length ends, even inside the surplus: five bytes take the word and
    // one surplus byte, leaving two surplus bytes ahead of 0xAA, 0xBB.
    EXPECT_EQ(b.readIn(first, sizeof first), 5u);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0xEE}));
    EXPECT_EQ(readAll(b), (std::vector<uint8_t>{0xEE, 0xEE, 0xAA, 0xBB, 0xEE, 0xEE, 0xEE}));
    // inDelivered counts every byte read out, surplus included; with the queue empty, a read
    // returns zero bytes.
    EXPECT_EQ(b.inDelivered(), 12);
    uint8_t none;
    EXPECT_EQ(b.readIn(&none, 1), 0u);
}

TEST(BoardIn, ALongAnswerReadInSmallPiecesKeepsItsOrder)
{
    Board b;
    // 100000 varied words make 400000 bytes, read back as 400 pieces of 1000, so any dropped,
    // repeated or reordered piece changes the comparison.
    std::vector<uint32_t> words(100000);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(i * 2654435761u);
    b.answerWords(words);
    std::vector<uint8_t> got;
    uint8_t piece[1000];
    // The loop ends on the first read that returns zero, here after the 400th piece.
    while (size_t n = b.readIn(piece, sizeof piece))
        got.insert(got.end(), piece, piece + n);
    EXPECT_EQ(got, bytesOf(words));
}

TEST(BoardReset, DropsPartialBlockAndAnswersLiftsStallsTellsUnits)
{
    std::vector<std::vector<uint32_t>> log;
    int resets = 0;
    SimConfig c;
    c.stallIn = true;
    c.stallOut = true;
    Board b(c);
    b.setUnit(4, std::make_unique<RecordingUnit>(log, &resets));
    b.answerWords({1, 2});
    const auto partial = bytesOf({0x04000002, 9});
    // The header promises two words but only one follows, so a partial block is pending when the
    // reset comes.
    b.writeOut(partial.data(), partial.size());

    // resetBoard must clear the queued answer words and the pending bytes, lift both stalls and
    // tell the unit once through onBoardReset.
    b.resetBoard();
    EXPECT_EQ(b.inAvailable(), 0u);
    EXPECT_EQ(b.pendingOutBytes(), 0u);
    EXPECT_FALSE(b.config().stallIn);
    EXPECT_FALSE(b.config().stallOut);
    EXPECT_EQ(resets, 1);

    // The next block starts fresh instead of completing the dropped one.
    const auto next = bytesOf({0x04000001, 41});
    b.writeOut(next.data(), next.size());
    // Had the dropped header survived, 0x04000001 would have been taken as its missing second
    // value word instead of starting this block.
    EXPECT_EQ(log, (std::vector<std::vector<uint32_t>>{{0x04000001, 41}}));
}

TEST(BoardControl, ResetSequenceHoldsDropsAndReleases)
{
    std::vector<std::vector<uint32_t>> log;
    Board b;
    b.setUnit(4, std::make_unique<RecordingUnit>(log));
    b.answerWords({1});
    const auto block = bytesOf({0x04000001, 3});

    // Request 4 with value 1 and index 0xFFFE holds the board in reset, request 5 empties the
    // queued answers, and request 4 with value 0 releases it; the block written while held never
    // reaches the unit.
    EXPECT_EQ(b.control(0x40, 4, 1, 0xFFFE, nullptr, 0), 0);
    EXPECT_TRUE(b.heldInReset());
    b.writeOut(block.data(), block.size());     // lost while held
    EXPECT_EQ(b.control(0x40, 5, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(b.inAvailable(), 0u);
    EXPECT_EQ(b.control(0x40, 4, 0, 0xFFFE, nullptr, 0), 0);
    EXPECT_FALSE(b.heldInReset());
    b.writeOut(block.data(), block.size());

    // One logged block means only the write after release was dispatched, while all three vendor
    // requests are traced.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(b.trace().controls().size(), 3u);
}

TEST(BoardControl, StatusRequestsAndUnknownRequests)
{
    Board b;
    b.answerWords({1, 2});
    const auto partial = bytesOf({0x04000002});
    b.writeOut(partial.data(), partial.size());

    uint8_t status[12] = {};
    EXPECT_EQ(b.control(0xC0, 19, 0, 0, status, 12), 12);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 12),
              bytesOf({1, 8, 4}));  // configured, 8 IN bytes waiting, 4 OUT bytes pending
    uint8_t shortReply[5] = {};
    // A 5-byte buffer gets exactly 5 bytes, so a short buffer cuts the status reply instead of
    // failing it.
    EXPECT_EQ(b.control(0xC0, 19, 0, 0, shortReply, 5), 5);
    EXPECT_EQ(b.control(0xC0, 20, 0, 0, nullptr, 0), 0);

    uint8_t buf[4] = {};
    // Unknown device-to-host requests, and the standard request 6 under type 0x80, end in
    // ErrorPipe, while an unknown host-to-device request returns its data length as if sent.
    EXPECT_EQ(b.control(0xC0, 99, 0, 0, buf, 4), sim::ErrorPipe);
    EXPECT_EQ(b.control(0x80, 6, 0x0100, 0, buf, 4), sim::ErrorPipe);
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(b.control(0x40, 99, 0, 0, data, 3), 3);
    EXPECT_EQ(b.control(0x40, 99, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(b.inAvailable(), 8u);     // none of these touched the queue
}

TEST(BoardControl, EveryRequestIsTracedAndALostDeviceAnswersNone)
{
    SimConfig c;
    c.lostDevice = true;
    // With lostDevice set, each request returns ErrorNoDevice and request 4 no longer holds the
    // board, yet both are still traced with their fields and OUT data.
    Board b(c);
    uint8_t data[2] = {0x12, 0x34};
    EXPECT_EQ(b.control(0x40, 4, 1, 0xFFFE, nullptr, 0), sim::ErrorNoDevice);
    EXPECT_EQ(b.control(0x40, 0xA0, 0x1000, 0x4000, data, 2), sim::ErrorNoDevice);
    EXPECT_FALSE(b.heldInReset());
    const auto controls = b.trace().controls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1].bRequest, 0xA0);
    EXPECT_EQ(controls[1].wValue, 0x1000);
    EXPECT_EQ(controls[1].wIndex, 0x4000);
    EXPECT_EQ(controls[1].data, (std::vector<uint8_t>{0x12, 0x34}));
}

TEST(BoardTrace, ConfigTraceFalseRecordsNothing)
{
    SimConfig c;
    c.trace = false;
    // With trace off, neither the OUT block nor the vendor request leaves an entry.
    Board b(c);
    const auto block = bytesOf({0x04000001, 3});
    b.writeOut(block.data(), block.size());
    b.control(0x40, 5, 0, 0, nullptr, 0);
    EXPECT_TRUE(b.trace().entries().empty());
}

// sim::reset keeps the same board object, so references taken earlier stay valid, while the IN
// queue, clock, stats and configuration start over; the loopback unit exists only while the
// configuration names its target.
TEST(SimReset, KeepsTheBoardObjectAndStartsAfresh)
{
    Board& before = sim::board();
    SimConfig c;
    c.loopbackTarget = 0x70;
    sim::reset(c);
    sim::board().answerWords({1});
    sim::stats().submitCalls = 5;
    sim::board().clock().advance(100);

    sim::reset();
    Board& after = sim::board();
    EXPECT_EQ(&before, &after);
    EXPECT_EQ(after.inAvailable(), 0u);
    EXPECT_EQ(after.clock().nowMs(), 0);
    EXPECT_EQ(sim::stats().submitCalls, 0);
    EXPECT_EQ(after.config().program, sim::Program::Tessiva);
    EXPECT_EQ(after.unit(0x70), nullptr);

    sim::reset(c);
    EXPECT_NE(sim::board().unit(0x70), nullptr);
}

TEST(SimReset, LoopbackTargetAnswersWithItsValueWords)
{
    SimConfig c;
    c.loopbackTarget = 0x70;
    sim::reset(c);
    // The loopback unit answers a block's value words unchanged, without the header.
    const auto block = bytesOf({0x70000003, 9, 8, 7});
    sim::board().writeOut(block.data(), block.size());
    EXPECT_EQ(readAll(sim::board()), bytesOf({9, 8, 7}));
}

TEST(SimClockTest, VirtualTimeMovesOnlyForwardAndWallTimeGoesOnFromIt)
{
    sim::SimClock clock;
    EXPECT_EQ(clock.nowMs(), 0);
    clock.advance(250);
    clock.waitUntil(1000);
    EXPECT_EQ(clock.nowMs(), 1000);
    // Neither a wait for a past time nor a negative advance moves the clock back from 1000.
    clock.waitUntil(10);                // the past: no change
    clock.advance(-5);
    EXPECT_EQ(clock.nowMs(), 1000);

    // Switching to wall time and back keeps the reading at or past the virtual value, so time does
    // not step back across a mode change.
    clock.setMode(sim::SimClock::Wall);
    const int64_t wall = clock.nowMs();
    EXPECT_GE(wall, 1000);
    clock.setMode(sim::SimClock::Virtual);
    EXPECT_GE(clock.nowMs(), wall);
}
