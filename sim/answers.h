// How much the camera board answers, per target and block kind. A block not
// listed here has no answer at all. Each unit is checked against this table,
// so that a unit and the host code it serves cannot drift apart unnoticed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board.h"

namespace sim {

enum class AnswerKind {
    ClockStatus,        // target 3: clock status request
    TdcRead,            // target 4: run or buffer read-back, N words requested
    CounterRead,        // target 5 (Tessiva): counter read
    CounterRun,         // target 5 (Tessiva): counter run of c cycles
    AuxCounterRead,     // target 6: counter read
    WindowRun,          // target 5 (Tessiva2): acquisition start, one run
    SpiTransactions,    // target 13: the bytes the transactions read
    Timestamp,          // target 15: timestamp request
};

enum class AnswerUnit { Words, Bytes };

// The answer is fixed + perItem * parameter + perCycle * (parameter + 1):
// the parameter is N for TdcRead, c for CounterRun, the words of one run for
// WindowRun and the bytes read for SpiTransactions; 0 for fixed answers.
struct AnswerCount {
    uint8_t target;
    Program program;    // Auto: whichever program the board serves
    AnswerKind kind;
    AnswerUnit unit;
    int64_t fixed;
    int64_t perItem;
    int64_t perCycle;
};

constexpr AnswerCount kAnswerCounts[] = {
    {3, Program::Auto, AnswerKind::ClockStatus, AnswerUnit::Words, 3, 0, 0},
    {4, Program::Auto, AnswerKind::TdcRead, AnswerUnit::Words, 1, 1, 0},
    {5, Program::Tessiva, AnswerKind::CounterRead, AnswerUnit::Words, 256 + 256 + 1, 0, 0},
    {5, Program::Tessiva, AnswerKind::CounterRun, AnswerUnit::Words, 0, 0, 513},
    {6, Program::Auto, AnswerKind::AuxCounterRead, AnswerUnit::Words, 8 + 8 + 1, 0, 0},
    {5, Program::Tessiva2, AnswerKind::WindowRun, AnswerUnit::Words, 0, 1, 0},
    {13, Program::Auto, AnswerKind::SpiTransactions, AnswerUnit::Bytes, 0, 1, 0},
    {15, Program::Auto, AnswerKind::Timestamp, AnswerUnit::Bytes, 4, 0, 0},
};

// The row of a block kind, or null. Each kind has exactly one row.
constexpr const AnswerCount* answerRow(AnswerKind kind)
{
    for (const AnswerCount& row : kAnswerCounts)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// The answer length in the row's unit.
constexpr int64_t answerLength(const AnswerCount& row, int64_t parameter = 0)
{
    return row.fixed + row.perItem * parameter + row.perCycle * (parameter + 1);
}

// The answer length in bytes, which is what a unit puts on the IN queue.
constexpr int64_t answerBytes(AnswerKind kind, int64_t parameter = 0)
{
    const AnswerCount* row = answerRow(kind);
    if (!row)
        return 0;
    const int64_t n = answerLength(*row, parameter);
    return row->unit == AnswerUnit::Words ? 4 * n : n;
}

}  // namespace sim
