// The simulated SPI flash of target 13: the answers the bridge gives and the
// chip behaviour the programmer relies on.
#include <gtest/gtest.h>

#include <set>

#include "answers.h"
#include "board.h"
#include "unit_spiflash.h"

namespace {

using Words = std::vector<uint32_t>;

// Each test starts from a fresh simulation running the Quorrel program; tests that need a fault
// reset again with their own config, which replaces the fixture's.
class SimFlash : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
    }

    // Sends a block, returns every answer byte it produced.
    std::vector<uint8_t> send(const Words& block)
    {
        // Words go out lowest byte first, and whatever answer bytes the block produced are read
        // back at once, so an empty result means the block answered nothing.
        std::vector<uint8_t> bytes;
        for (uint32_t w : block)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(w >> (8 * i)));
        sim::board().writeOut(bytes.data(), bytes.size());
        std::vector<uint8_t> in(sim::board().inAvailable());
        sim::board().readIn(in.data(), in.size());
        return in;
    }

    uint8_t status()
    {
        // A status read yields one byte padded to a word, with the byte in the last position; a
        // wrong size returns 0xEE, which none of the status checks here accept.
        const std::vector<uint8_t> in = send({0x0D000003, 0x00000701, 0x10001001, 0x05});
        EXPECT_EQ(in.size(), 4u) << "a lone status byte comes as one word";
        return in.size() == 4 ? in[3] : 0xEE;
    }

    // Every reset in these tests selects Quorrel, under which unit 13 is the flash unit the cast
    // expects.
    sim::SpiFlashUnit& chip() { return *static_cast<sim::SpiFlashUnit*>(sim::board().unit(13)); }
};

}  // namespace

// Names must be unique, a page no larger than the chip, and the size at most 2^24 bytes; the first
// row's ID bytes are the ones the identification answer is checked against.
TEST(SimFlashChips, TableRowsAreConsistent)
{
    std::set<std::string> names;
    for (const sim::FlashChip& c : sim::kFlashChips) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_GE(c.sizeLog2, c.pageLog2) << c.name;
        EXPECT_LE(c.sizeLog2, 24) << c.name << ": 24-bit addresses";
    }
    EXPECT_EQ(sim::kFlashChips[0].manufacturer, 0x01);
    EXPECT_EQ(sim::kFlashChips[0].device[0], 0x20);
    EXPECT_EQ(sim::kFlashChips[0].device[1], 0x18);
}

TEST_F(SimFlash, IdentificationAndReadAnswerExactlyTheBytesAsked)
{
    const std::vector<uint8_t> id = send({0x0D000002, 0x10001040, 0x9F});
    ASSERT_EQ(int64_t(id.size()), sim::answerBytes(sim::AnswerKind::SpiTransactions, 64));
    EXPECT_EQ(id[0], 0x01);
    EXPECT_EQ(id[1], 0x20);
    EXPECT_EQ(id[2], 0x18);
    EXPECT_EQ(id[0x27], 24);
    EXPECT_EQ(id[0x2A], 8);
    EXPECT_EQ(id[0x2B], 0);

    // The marked bytes are 15 apart, so a 16-byte read starting at the first ends on the second,
    // and the unwritten byte in between reads 0xFF.
    chip().memory()[0x123456] = 0xA5;
    chip().memory()[0x123465] = 0x5A;
    const std::vector<uint8_t> range = send({0x0D000002, 0x10004010, 0x56341203});
    ASSERT_EQ(int64_t(range.size()), sim::answerBytes(sim::AnswerKind::SpiTransactions, 16));
    EXPECT_EQ(range[0], 0xA5);
    EXPECT_EQ(range[1], 0xFF);
    EXPECT_EQ(range[15], 0x5A);

    // Blocks that read nothing, and the setup register write, answer nothing.
    EXPECT_TRUE(send({0x0D000001, 0x00000701}).empty());
    EXPECT_TRUE(send({0x0D000002, 0x10001000, 0x06}).empty());
    // An unknown command still answers what it asks for.
    EXPECT_EQ(send({0x0D000002, 0x10001008, 0xAB}), std::vector<uint8_t>(8, 0xFF));
}

// The data words land in memory lowest byte first, 0x44332211 becoming 11 22 33 44; status 0x03
// lasts kProgramBusyReads reads and then clears to 0x00.
TEST_F(SimFlash, ProgramNeedsWriteEnableAndKeepsTheFlashBusyBriefly)
{
    const Words program = {0x0D000006, 0x10001000, 0x00000006, 0x10009000, 0x00010002,
                           0x44332211, 0xFFFFFF55};
    EXPECT_EQ(status(), 0x00);
    send(program);
    for (int i = 0; i < sim::SpiFlashUnit::kProgramBusyReads; ++i)
        EXPECT_EQ(status(), 0x03) << "busy, write enabled";
    EXPECT_EQ(status(), 0x00);
    const std::vector<uint8_t> expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(chip().memory().begin() + 0x100, chip().memory().begin() + 0x106),
              expected);

    // Without a write enable a page program changes nothing.
    send({0x0D000003, 0x10005000, 0x00020002, 0xFFFFFF00});
    // Without a write enable no busy time starts either, so the status stays 0x00.
    EXPECT_EQ(chip().memory()[0x200], 0xFF);
    EXPECT_EQ(status(), 0x00);
}

// 0xFFFFFF is the last 24-bit address, so the erase is checked at both ends; status 0x02 after
// write enable alone is the enabled bit without busy.
TEST_F(SimFlash, EraseSetsEveryByteAndHonoursStaysBusy)
{
    chip().memory()[0] = 0x00;
    chip().memory()[0xFFFFFF] = 0x12;
    send({0x0D000002, 0x10001000, 0x06});
    EXPECT_EQ(status(), 0x02);
    send({0x0D000002, 0x10001000, 0x60});
    for (int i = 0; i < sim::SimConfig().flashEraseBusyReads; ++i)
        EXPECT_EQ(status(), 0x03);
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(chip().memory()[0], 0xFF);
    EXPECT_EQ(chip().memory()[0xFFFFFF], 0xFF);

    // With flashStaysBusy the busy bit never clears; only bit 0 is checked because it alone marks
    // busy.
    sim::SimConfig config;
    config.program = sim::Program::Quorrel;
    config.flashStaysBusy = true;
    sim::reset(config);
    send({0x0D000002, 0x10001000, 0x06});
    send({0x0D000002, 0x10001000, 0x60});
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(status() & 0x01, 0x01);
}

// A chip that reports a failed erase or page program: the operation takes
// its busy time, changes no byte, then the status shows its error bit with
// write enable still set, until the next operation begins.
TEST_F(SimFlash, FailedEraseAndProgramShowTheirErrorBits)
{
    const Words writeEnable = {0x0D000002, 0x10001000, 0x06};
    const Words erase = {0x0D000002, 0x10001000, 0x60};
    const Words programAt0x100 = {0x0D000005, 0x10001000, 0x00000006, 0x10005000, 0x00010002,
                                  0xFFFFFF00};
    // failedStatus is the error bit plus write enable: 0x22 for erase, 0x42 for program.
    struct Case {
        const char* what;
        void (*fault)(sim::SimConfig&);
        int busyReads;
        uint8_t failedStatus;   // the status of the first failing operation
        int failingRun;         // 1-based: the run of the operation that fails first
    };
    const Case cases[] = {
        {"erase", [](sim::SimConfig& c) { c.flashEraseFails = true; c.flashEraseBusyReads = 5; },
         5, 0x22, 1},
        {"second page program", [](sim::SimConfig& c) { c.flashProgramFailsAt = 2; },
         sim::SpiFlashUnit::kProgramBusyReads, 0x42, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        c.fault(config);
        sim::reset(config);
        // Erase fails on its first run; the program case programs once successfully and fails on
        // run 2, so run 1 must end with status 0x00.
        const bool isErase = std::string(c.what) == "erase";
        chip().memory()[0x100] = 0x5A;
        for (int run = 1; run <= c.failingRun; ++run) {
            if (isErase) {
                send(writeEnable);
                send(erase);
            } else {
                // The byte is restored before each program so the check after the loop sees only
                // what the failing run did.
                chip().memory()[0x100] = 0x5A;
                send(programAt0x100);
            }
            for (int i = 0; i < c.busyReads; ++i)
                EXPECT_EQ(status(), 0x03);
            EXPECT_EQ(status(), run < c.failingRun ? 0x00 : c.failedStatus);
        }
        EXPECT_EQ(status(), c.failedStatus) << "the error stays";
        EXPECT_EQ(chip().memory()[0x100], 0x5A) << "nothing changed";
        // The next operation clears the error bits (and fails again).
        send(isErase ? erase : programAt0x100);
        // For erase no write enable is resent: the one the failure left set lets the next erase
        // start, and 0x03 shows the error bit cleared.
        EXPECT_EQ(status(), 0x03);
    }
}

// Bytes 0x101 and 0x102 read back with their lowest bit flipped, 0x20 as 0x21 and 0x31 as 0x30,
// the same on every read, while 0x100 and 0x103 read as stored.
TEST_F(SimFlash, CorruptBytesReadBackWrongEveryTime)
{
    sim::SimConfig config;
    config.program = sim::Program::Quorrel;
    config.flashCorruptAt = 0x101;
    config.flashCorruptBytes = 2;
    sim::reset(config);
    chip().memory()[0x100] = 0x10;
    chip().memory()[0x101] = 0x20;
    chip().memory()[0x102] = 0x31;
    const Words read4At0x100 = {0x0D000002, 0x10004004, 0x00010003};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(send(read4At0x100), (std::vector<uint8_t>{0x10, 0x21, 0x30, 0xFF}));
    EXPECT_EQ(chip().memory()[0x101], 0x20) << "the chip's own content stays";
}
