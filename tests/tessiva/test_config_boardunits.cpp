// The simulated board's units for Tessiva's configuration: the TDC engine
// (target 4), the two counter units (targets 5 and 6) and the clock unit's
// reference and trigger as Tessiva's firmware has them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "answers.h"
#include "board.h"
#include "unit_clock.h"
#include "unit_counters.h"
#include "unit_tdc.h"

namespace {

using Words = std::vector<uint32_t>;

// Reads every byte the board has waiting, which empties its input for the next check, and packs
// them four at a time, least significant byte first, into words. A tail of one to three bytes is
// read but dropped, because the word count is the byte count divided by four.
Words drainWords(sim::Board& board)
{
    std::vector<uint8_t> bytes(board.inAvailable());
    board.readIn(bytes.data(), bytes.size());
    Words words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                   uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

// Builds a single register write for a target: a header word with the target in the top byte and 1
// in the low bits, then the value. For example, reg(4, 0x20000002) gives {0x04000001, 0x20000002}.
// The module and program blocks below use the same header form with 256 and 9 words after it.
Words reg(uint8_t target, uint32_t value)
{
    return {(uint32_t(target) << 24) | 1, value};
}

// A block to target 3 that the clock unit answers with three words. The tests read them as the
// external reference in kHz, the status word and the measured trigger in kHz.
const Words kStatusRequest = {0x03000003, 0x10000000, 0x00000000, 0x50000000};

TEST(TdcUnit, KeepsTheConfigurationWords)
{
    sim::Board board;
    sim::TdcUnit unit;
    // Five separate register writes to the engine. The expected fields are what the unit derives
    // from these words, and the engine word is also kept whole.
    for (uint32_t w : {0x5780AE83u, 0xC000004Du, 0xB000015Du, 0x20000002u, 0x6007A11Fu})
        unit.onBlock(reg(4, w), board);
    const sim::TdcState& s = unit.state();
    EXPECT_EQ(s.engineWord, 0x5780AE83u);
    EXPECT_EQ(s.systemClockCode(), 3u);
    EXPECT_EQ(s.rawLengthBins(), 700u);
    EXPECT_EQ(s.segments(), 1u);
    EXPECT_TRUE(s.syncToReference());
    EXPECT_FALSE(s.tdcTriggerReference());
    EXPECT_FALSE(s.multiplexerSwitches());
    EXPECT_FALSE(s.memorySwitches());
    EXPECT_FALSE(s.readsMemory());
    EXPECT_EQ(s.delay, 0x4Du);
    EXPECT_EQ(s.histogramWords, 350u);
    EXPECT_EQ(s.multiplexer, 2u);
    EXPECT_EQ(s.acquisitionTime, 500000u);
    // A configuration write queues no answer bytes, so the next read from the board starts with
    // the answer to a real request.
    EXPECT_EQ(board.inAvailable(), 0u) << "configuration has no answer";
}

TEST(TdcUnit, ModuleBlockGoesFromModule255DownAndCarriesTheMask)
{
    sim::Board board;
    sim::TdcUnit unit;
    // One block of 256 module words follows this header, sent from module 255 down to 0.
    Words block{0x04000100};
    for (int module = 255; module >= 0; --module) {
        uint32_t w = 0x40000000 | uint32_t(module);   // the offset field tells them apart
        if (module % 4 == 0 || module % 4 == 1)
            w |= 1u << 16;                              // first timestamps
        // Bit 20 marks a module as masked. Module 70 falls in mask word 1 at bit 6 (70 = 64 + 6),
        // and module 255 in mask word 3 at bit 63, which is what the checks below expect.
        if (module == 70 || module == 255)
            w |= 1u << 20;
        block.push_back(w);
    }
    unit.onBlock(block, board);
    const sim::TdcState& s = unit.state();
    // Although the words arrived in reverse order, each one lands at the index given by its low 16
    // bits, the offset field.
    for (int module = 0; module < 256; ++module)
        EXPECT_EQ(s.moduleWords[size_t(module)] & 0xFFFF, uint32_t(module));
    EXPECT_EQ(s.memoryMode(), 2);
    EXPECT_FALSE(s.compressed());
    EXPECT_EQ(s.mask[0], 0u);
    EXPECT_EQ(s.mask[1], uint64_t(1) << 6);
    EXPECT_EQ(s.mask[3], uint64_t(1) << 63);
    EXPECT_TRUE(s.masked(70));
    EXPECT_FALSE(s.masked(69));

    // A later block without the mask bits unmasks.
    Words clear{0x04000100};
    // The second block sets bit 16 only on modules that are 1 modulo 4, not on 0 modulo 4 as well.
    // With it the memory mode drops from 2 to 0 and the unit reports compressed.
    for (int module = 255; module >= 0; --module)
        clear.push_back(module % 4 == 1 ? 0x40010000u : 0x40000000u);
    unit.onBlock(clear, board);
    EXPECT_EQ(unit.state().mask[1], 0u);
    EXPECT_EQ(unit.state().memoryMode(), 0);
    EXPECT_TRUE(unit.state().compressed());
}

TEST(TdcUnit, RotationArrivesAsFourRegisterWrites)
{
    sim::Board board;
    sim::TdcUnit unit;
    const struct {
        uint32_t pixel, data;
    } writes[] = {{3, 0x400}, {4, 0x2}, {255, 0x2BB}};
    // Each rotation write is four register writes: a 0x8 word carrying the pixel, the 0x90040000
    // word, the data word, and the 0x70000000 end word.
    for (const auto& w : writes)
        for (uint32_t v : {0x80000000u | w.pixel, 0x90040000u, w.data, 0x70000000u})
            unit.onBlock(reg(4, v), board);
    // The raw data word is kept per pixel, while rotation() gives the value read from it. For
    // pixel 255, 0x2BB is 699, and pixel 5 was never written, so it stays 0.
    EXPECT_EQ(unit.state().rotationWords[3], 0x400u);
    EXPECT_EQ(unit.state().rotation(3), 0u);
    EXPECT_EQ(unit.state().rotation(4), 2u);
    EXPECT_EQ(unit.state().rotation(255), 699u);
    EXPECT_EQ(unit.state().rotationWords[5], 0u);
    // The data word 0x2 was not taken as a multiplexer word.
    EXPECT_EQ(unit.state().multiplexer, 0u);
}

TEST(TdcUnit, CorrectionProgramDataIsNotReadAsCommands)
{
    sim::Board board;
    sim::TdcUnit unit;
    // Two entries whose words look like start, engine and length commands.
    const Words program = {0x04000009, 0x80000000, 0x90010001, 0x10, 0x30000000, 0x50000000,
                           0x00, 0xB0000000, 0xA0000010, 0x70000000};
    // After 0x90010001 the unit takes every word up to the 0x70000000 end word as program data.
    // Here those are the six words from 0x10 to 0xA0000010, none of which may act as a start,
    // engine or length command.
    unit.onBlock(program, board);
    EXPECT_EQ(board.inAvailable(), 0u) << "a data word started a run";
    EXPECT_EQ(unit.state().engineWord, 0u);
    EXPECT_EQ(unit.state().histogramWords, 0u);
    EXPECT_EQ(unit.state().correctionWords,
              (Words{0x10, 0x30000000, 0x50000000, 0x00, 0xB0000000, 0xA0000010}));
    // After the end word, commands count again.
    unit.onBlock(reg(4, 0xB000015D), board);
    EXPECT_EQ(unit.state().histogramWords, 350u);
}

TEST(TdcUnit, StartsAnswerTheRequestedWordsAndTheWaitWord)
{
    sim::Board board;
    sim::TdcUnit unit;
    const struct {
        Words block;
        size_t words;
    } starts[] = {
        {{0x04000004, 0xA0000000 | 1000, 0x10000000, 4, 0x30000000}, 1000},   // preview
        {{0x04000003, 0xA0000000 | 700, 0x2000000A, 0x30000000}, 700},         // read-back
        {{0x04000004, 0xA0000000, 0x10000000, 1, 0x30000000}, 0},              // nothing read
    };
    // Each start queues exactly answerBytes(TdcRead, n) bytes. Draining them yields n words plus
    // one more, the wait word, so the zero-length start still answers with one word.
    for (const auto& s : starts) {
        unit.onBlock(s.block, board);
        const int64_t bytes = sim::answerBytes(sim::AnswerKind::TdcRead, int64_t(s.words));
        EXPECT_EQ(int64_t(board.inAvailable()), bytes);
        EXPECT_EQ(drainWords(board).size(), s.words + 1);
    }
    EXPECT_EQ(unit.startsAnswered(), 3u);
    // The read-back's multiplexer setting is kept; a start without 0xA asks
    // for nothing but the wait word.
    EXPECT_EQ(unit.state().multiplexer, 2u);
}

TEST(CounterUnit, KeepsTheCountingWindow)
{
    sim::Board board;
    // The same four window writes go to a 256-channel and an 8-channel unit, and the decoded
    // settings must not depend on the channel count.
    for (int channels : {256, 8}) {
        sim::CounterUnit unit(channels);
        for (uint32_t w : {0x30000006u, 0x50000007u, 0x604C4B3Eu, 0x20000989u})
            unit.onBlock(reg(5, w), board);
        EXPECT_EQ(unit.channels(), channels);
        EXPECT_EQ(unit.settings().mode, 6u);
        EXPECT_EQ(unit.settings().windowDelay, 7u);
        EXPECT_EQ(unit.settings().windowLength, 5000000u);
        EXPECT_EQ(unit.settings().timing, 0x989u);
        EXPECT_EQ(board.inAvailable(), 0u);
    }
}

TEST(ClockUnit, TessivasTriggerDividesTheReferenceInUse)
{
    const struct {
        Words setup;
        uint32_t externalKHz;
        uint32_t triggerKHz;
    } cases[] = {
        {{0x41110018}, 100000, 2000},                      // no code yet: 100 MHz base
        {{0x30040304, 0x41110018}, 100000, 1600},          // 80 MHz synthesised
        {{0x30020109, 0x41110002}, 100000, 3333},          // 20 MHz / 6
        {{0x30040304, 0x20000001, 0x41110018}, 50000, 1000},  // external 50 MHz
        {{0x30040304, 0x40010018}, 100000, 20},            // external trigger input
        {{0x30012345, 0x41110018}, 100000, 2000},          // a setting not in the table
    };
    // A fresh board and unit for each case, so that a reference code or source word from one case
    // does not carry into the next.
    for (const auto& c : cases) {
        sim::Board board;
        sim::ClockUnit unit(sim::Program::Tessiva);
        unit.setExternalReferenceKHz(c.externalKHz);
        for (uint32_t w : c.setup)
            unit.onBlock(reg(3, w), board);
        unit.onBlock(kStatusRequest, board);
        const Words answer = drainWords(board);
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_EQ(answer[0], c.externalKHz);
        // In every case the trigger is the reference in use divided by the trigger word's setting.
        // With 0x18 the divisor is 50: 100000/2000, 80000/1600 and 50000/1000. With 0x02 it is 6:
        // 20000 kHz / 6 = 3333. The external trigger input reads 20 kHz whatever the reference is.
        EXPECT_EQ(answer[2], c.triggerKHz) << std::hex << c.setup.back();
    }
}

TEST(ClockUnit, StatusReportsTheProgrammedSettingAndLock)
{
    sim::Board board;
    sim::ClockUnit unit(sim::Program::Tessiva);
    unit.onBlock(reg(3, 0x30010101), board);
    unit.onBlock(kStatusRequest, board);
    EXPECT_EQ(drainWords(board)[1], 0x01010124u) << "internal, locked, programmed";

    // Told to follow an external input that carries no clock: no lock.
    unit.setExternalReferenceKHz(0);
    unit.onBlock(reg(3, 0x20000001), board);
    unit.onBlock(kStatusRequest, board);
    const Words answer = drainWords(board);
    EXPECT_EQ(answer[0], 0u);
    EXPECT_EQ(answer[1], 0x01010121u);
    // A code outside the unit's table maps to 0 kHz, in line with the earlier case where such a
    // setting leaves the 100 MHz base in use.
    EXPECT_EQ(sim::referenceKHzOfCode(0x60105), 33333u);
    EXPECT_EQ(sim::referenceKHzOfCode(0x12345), 0u);
}

TEST(TessivaBoard, HasTheConfigurationUnits)
{
    sim::SimConfig config;
    config.program = sim::Program::Tessiva;
    sim::reset(config);
    // dynamic_cast gives nullptr both for an empty slot and for a unit of another type. For
    // Tessiva2 the checks therefore only show that targets 4 and 6 hold no such unit.
    EXPECT_NE(dynamic_cast<sim::TdcUnit*>(sim::board().unit(4)), nullptr);
    auto* counters = dynamic_cast<sim::CounterUnit*>(sim::board().unit(5));
    auto* aux = dynamic_cast<sim::CounterUnit*>(sim::board().unit(6));
    ASSERT_NE(counters, nullptr);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(counters->channels(), 256);
    EXPECT_EQ(aux->channels(), 8);

    config.program = sim::Program::Tessiva2;
    sim::reset(config);
    EXPECT_EQ(dynamic_cast<sim::TdcUnit*>(sim::board().unit(4)), nullptr);
    EXPECT_EQ(dynamic_cast<sim::CounterUnit*>(sim::board().unit(6)), nullptr);
}

}  // namespace
