// The answer table units are checked against.
#include <gtest/gtest.h>

#include <set>

#include "answers.h"

using sim::AnswerKind;

// Walks the whole table once: a kind seen twice fails the set insert, a target outside the six
// listed fails the membership check, and answerRow must return the address of this very row, not
// an equal row elsewhere, so the lookup and the table agree.
TEST(AnswerTable, EachKindOnceOnAKnownTarget)
{
    std::set<AnswerKind> kinds;
    for (const sim::AnswerCount& row : sim::kAnswerCounts) {
        EXPECT_TRUE(kinds.insert(row.kind).second) << int(row.kind);
        EXPECT_TRUE(std::set<int>({3, 4, 5, 6, 13, 15}).count(row.target)) << int(row.target);
        EXPECT_EQ(sim::answerRow(row.kind), &row);
    }
}

TEST(AnswerTable, LengthsInBytes)
{
    struct Case {
        AnswerKind kind;
        int64_t parameter;
        int64_t bytes;
    };
    // Each size follows from its parameter: TdcRead 16384 expects 16385 words, one more than the
    // parameter, and CounterRun 9 expects (9 + 1) * 513 words, 10 * 513 * 4 = 20520 bytes.
    // SpiTransactions counts bytes rather than words, so 259 stays 259.
    const Case cases[] = {
        {AnswerKind::ClockStatus, 0, 3 * 4},
        {AnswerKind::TdcRead, 0, 1 * 4},
        {AnswerKind::TdcRead, 16384, 16385 * 4},
        {AnswerKind::CounterRead, 0, 513 * 4},
        {AnswerKind::CounterRun, 0, 513 * 4},
        {AnswerKind::CounterRun, 9, 10 * 513 * 4},
        {AnswerKind::AuxCounterRead, 0, 17 * 4},
        {AnswerKind::WindowRun, 771, 771 * 4},
        {AnswerKind::SpiTransactions, 259, 259},
        {AnswerKind::Timestamp, 0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::answerBytes(c.kind, c.parameter), c.bytes) << int(c.kind) << " " << c.parameter;
    static_assert(sim::answerBytes(AnswerKind::Timestamp) == 4, "usable at compile time");
}

TEST(AnswerTable, Target5MeansOneThingPerProgram)
{
    EXPECT_EQ(sim::answerRow(AnswerKind::CounterRead)->program, sim::Program::Tessiva);
    EXPECT_EQ(sim::answerRow(AnswerKind::CounterRun)->program, sim::Program::Tessiva);
    EXPECT_EQ(sim::answerRow(AnswerKind::WindowRun)->program, sim::Program::Tessiva2);
}
