// The SPI flash word blocks, the parsing of the identification, and the page
// loops on the link against the simulated flash.
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "board.h"
#include "flashblocks.h"
#include "flashlink.h"
#include "unit_spiflash.h"
#include "usblink.h"

using Words = std::vector<uint32_t>;

// Checks the word blocks built for the SPI flash on target 13, the status helpers and the
// identification parser against fixed values, then runs the page loops over a UsbLink against the
// simulated board. Each expected block starts with a header whose top byte is the target and whose
// low 24 bits count the words after it, as Board::writeOut parses them. The FlashLink fixture
// rebuilds the simulation for each test and clears its trace, so blocks(13) lists only what that
// test sent.
TEST(FlashBlocks, FixedBlocks)
{
    struct Case {
        const char* what;
        Words block;
        Words expected;
    };
    // In these values the second word's bits 12 to 23 count bytes sent and its low 12 bits bytes
    // read back, so 0x10004010 sends four and reads 16; the last word has 0x03 in its low byte and
    // the address high byte first, so 0x123456 gives 0x56341203.
    const Case cases[] = {
        {"write enable", flash::commandBlock(flash::WriteEnable), {0x0D000002, 0x10001000, 0x00000006}},
        {"write disable", flash::commandBlock(flash::WriteDisable), {0x0D000002, 0x10001000, 0x00000004}},
        {"chip erase", flash::commandBlock(flash::ChipErase), {0x0D000002, 0x10001000, 0x00000060}},
        {"reset, first", flash::commandBlock(flash::ResetFirst), {0x0D000002, 0x10001000, 0x000000FF}},
        {"reset, second", flash::commandBlock(flash::ResetSecond), {0x0D000002, 0x10001000, 0x000000F0}},
        {"identification", flash::identifyBlock(), {0x0D000002, 0x10001040, 0x0000009F}},
        {"status read", flash::statusReadBlock(), {0x0D000003, 0x00000701, 0x10001001, 0x00000005}},
        {"read 16 at 0x123456", flash::readBlock(0x123456, 16), {0x0D000002, 0x10004010, 0x56341203}},
        {"read 256 at 0x00FF00", flash::readBlock(0x00FF00, 256), {0x0D000002, 0x10004100, 0x00FF0003}},
        // Only the low 24 bits of an address go out.
        {"read 4 at 0x01ABCDEF", flash::readBlock(0x01ABCDEF, 4), {0x0D000002, 0x10004004, 0xEFCDAB03}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.block, c.expected) << c.what;
}

TEST(FlashBlocks, ProgramBlockFillsTheLastWordWithFF)
{
    const uint8_t five[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // Five bytes make two data words, 0x44332211 and 0x55 padded to 0xFFFFFF55; the header
    // 0x0D000006 counts six words after it and 0x10009000 sends 4 + 5 bytes.
    EXPECT_EQ(flash::programBlock(0x000100, five, 5),
              (Words{0x0D000006, 0x10001000, 0x00000006, 0x10009000, 0x00010002, 0x44332211,
                     0xFFFFFF55}));

    std::vector<uint8_t> page(256);
    std::iota(page.begin(), page.end(), 0);
    // Five leading words plus 64 data words make 69, so the header count is 0x44 = 68 and the
    // transfer word sends 4 + 256 = 0x104 bytes.
    const Words full = flash::programBlock(0xABCD00, page.data(), 256);
    ASSERT_EQ(full.size(), 69u);
    EXPECT_EQ(full[0], 0x0D000044u);
    EXPECT_EQ(full[3], 0x10104000u);
    EXPECT_EQ(full[4], 0x00CDAB02u);
    EXPECT_EQ(full[5], 0x03020100u);
    EXPECT_EQ(full[68], 0xFFFEFDFCu);
}

TEST(FlashBlocks, StatusBits)
{
    struct Case {
        uint8_t s;
        bool busy;
        bool failed;
    };
    // Busy follows bit 0 alone (0x01, 0x03); 0x02 is neither busy nor failed, while 0x22, 0x05 and
    // 0x80 all fail.
    const Case cases[] = {
        {0x00, false, false}, {0x01, true, false}, {0x02, false, false},
        {0x03, true, false},  {0x22, false, true}, {0x05, false, true},
        {0x80, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::statusBusy(c.s), c.busy) << int(c.s);
        EXPECT_EQ(flash::statusFailed(c.s), c.failed) << int(c.s);
    }
    EXPECT_EQ(flash::statusFromAnswer(0x22000000), 0x22);
}

TEST(FlashBlocks, IdentificationLines)
{
    // Each timing and size byte is an exponent of two: 4 gives 16 us, 24 a 16777216-byte (128 Mb)
    // flash, 8 a 256-byte page.
    std::vector<uint8_t> b(64, 0);
    b[0] = 0x01;
    b[1] = 0x20;
    b[2] = 0x18;
    b[0x1F] = 4;
    b[0x20] = 8;
    b[0x21] = 9;
    b[0x22] = 15;
    b[0x27] = 24;
    b[0x2A] = 8;
    const flash::FlashIdentity id = flash::parseIdentification(b);
    EXPECT_EQ(id.flashId, 0x012018u);
    EXPECT_EQ(id.flashSize(), 16777216u);
    EXPECT_EQ(id.pageSize(), 256u);
    EXPECT_EQ(flash::identityLines(id),
              (std::vector<std::string>{"FPGA flash id: 012018", "Byte program typical time: 16 us",
                                        "Page program typical time: 256 us",
                                        "Sector erase typical time: 512 ms",
                                        "Device erase typical time: 32768 ms", "Device size: 128 Mb",
                                        "Page size: 256 bytes"}));

    // Wild answers: sizes that do not fit 32 bits are 0, never a wrapped shift.
    b[0x27] = 40;
    // Bytes 0x2A and 0x2B are read low byte first, so 0x00, 0x01 give a page exponent of 256.
    b[0x2A] = 0x00;
    b[0x2B] = 0x01;
    const flash::FlashIdentity wild = flash::parseIdentification(b);
    EXPECT_EQ(wild.flashSize(), 0u);
    EXPECT_EQ(wild.pageLog2, 256u);
    EXPECT_EQ(wild.pageSize(), 0u);
    EXPECT_EQ(flash::powerOfTwoText(23), "8388608");
    EXPECT_EQ(flash::powerOfTwoText(63), "9223372036854775808");
    EXPECT_EQ(flash::powerOfTwoText(-1), "0.5");
}

// A link opened on a simulated board that serves Quorrel's firmware.
class FlashLink : public ::testing::Test {
protected:
    void SetUp() override { start(sim::SimConfig()); }

    void start(sim::SimConfig config)
    {
        link.reset();
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        link = std::make_unique<UsbLink>(0x04B4, 0x00F1);
        ASSERT_EQ(link->status(), 0);
        // Clearing the trace after the link opens keeps each test's counts to its own traffic.
        sim::board().trace().clear();
    }

    sim::SpiFlashUnit& chip()
    {
        return *static_cast<sim::SpiFlashUnit*>(sim::board().unit(13));
    }

    std::unique_ptr<UsbLink> link;
    std::ostringstream out;
};

TEST_F(FlashLink, WritePagesThenReadPagesReturnsTheImage)
{
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + 3);
    const flash::PageResult written =
        flash::writePages(*link, out, image, 0x100, 256, flash::Progress());
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(out.str(), "");

    // Three full pages and one of 232 bytes, each block followed by status polls.
    std::vector<Words> programs;
    // Command and status blocks have three or four words, so more than four marks a program block.
    for (const Words& b : sim::board().trace().blocks(13))
        if (b.size() > 4)
            programs.push_back(b);
    ASSERT_EQ(programs.size(), 4u);
    EXPECT_EQ(programs[0][4], 0x00010002u);
    EXPECT_EQ(programs[1][4], 0x00020002u);
    EXPECT_EQ(programs[2][4], 0x00030002u);
    EXPECT_EQ(programs[3][4], 0x00040002u);
    // The fourth page holds 1000 - 3 * 256 = 232 bytes at 0x400, so it sends 4 + 232 = 236 bytes
    // and carries 58 data words after five leading ones.
    EXPECT_EQ(programs[3][3], 0x10000000u | (236u << 12));
    EXPECT_EQ(programs[3].size(), 5u + 58u);

    std::vector<uint8_t> flashBytes(4096);
    ASSERT_TRUE(flash::readPages(*link, flashBytes, 256, flash::Progress()));
    // Bytes outside 0x100 to 0x4E7 are never programmed and read back erased as 0xFF.
    for (size_t a = 0; a < flashBytes.size(); ++a) {
        const bool inImage = a >= 0x100 && a < 0x100 + image.size();
        ASSERT_EQ(flashBytes[a], inImage ? image[a - 0x100] : 0xFF) << a;
    }
}

TEST_F(FlashLink, ProgressIsReportedEvery102400Bytes)
{
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    const flash::Progress record = [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
    };
    std::vector<uint8_t> flashBytes(102400 * 2 + 256);
    // 205056 bytes cross 102400 twice; the end of the read brings no call.
    ASSERT_TRUE(flash::readPages(*link, flashBytes, 256, record));
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{102400, flashBytes.size()},
                                                                 {204800, flashBytes.size()}}));

    calls.clear();
    std::vector<uint8_t> image(102400 + 10, 0x5A);
    EXPECT_TRUE(flash::writePages(*link, out, image, 0, 256, record).ok);
    // The last, shorter page has no progress point of its own.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{}));
    // 102656 bytes are 401 full pages and give one call at 102400, where 102410 bytes gave none.
    image.resize(102400 + 256, 0x5A);
    EXPECT_TRUE(flash::writePages(*link, out, image, 0, 256, record).ok);
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{102400, image.size()}}));
}

TEST_F(FlashLink, AFlashThatStaysBusyFailsThePage)
{
    sim::SimConfig config;
    config.flashStaysBusy = true;
    start(config);
    const std::vector<uint8_t> image(300, 0x00);
    // The flash never clears busy, so the first page's status polls end without a ready status and
    // the result keeps it.
    const flash::PageResult result = flash::writePages(*link, out, image, 0, 256, {}, 20);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(flash::statusBusy(result.status));
    // Stopped at the first page: the second never went out.
    size_t programs = 0;
    for (const Words& b : sim::board().trace().blocks(13))
        programs += b.size() > 4;
    EXPECT_EQ(programs, 1u);
}

TEST_F(FlashLink, AFailureBitOrALostAnswerFailsThePage)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    // Byte 0 is preset to 0x00 before 0x01 is programmed over it; byte 1 starts erased and takes
    // 0x02.
    chip().memory()[0] = 0x00;
    EXPECT_TRUE(flash::programPage(*link, out, 0, data, 4).ok);
    EXPECT_EQ(chip().memory()[1], 0x02);
    EXPECT_EQ(chip().memory()[0], 0x00) << "programming only clears bits";

    // No answer to the status read: the page is not confirmed.
    sim::SimConfig config;
    config.stallIn = true;
    // start rebuilds the board, so the preset chip memory is gone; with IN stalled the status read
    // gets no answer and the error line goes to out.
    start(config);
    const flash::PageResult lost = flash::programPage(*link, out, 0, data, 4);
    EXPECT_FALSE(lost.ok);
    EXPECT_EQ(out.str(), "Error receiving data\n");
}
