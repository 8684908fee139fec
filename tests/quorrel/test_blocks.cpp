// The SPI flash word blocks, the parsing of the identification, and the page
// loops on the link against the simulated flash.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <sstream>

#include "board.h"
#include "flashblocks.h"
#include "flashlink.h"
#include "unit_spiflash.h"
#include "usblink.h"

using Words = std::vector<uint32_t>;

TEST(FlashBlocks, FixedBlocks)
{
    struct Case {
        const char* what;
        Words block;
        Words expected;
    };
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
    EXPECT_EQ(flash::programBlock(0x000100, five, 5),
              (Words{0x0D000006, 0x10001000, 0x00000006, 0x10009000, 0x00010002, 0x44332211,
                     0xFFFFFF55}));

    std::vector<uint8_t> page(256);
    std::iota(page.begin(), page.end(), 0);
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

TEST(FlashBlocks, BusyDeadlinesComeFromTheChipsMaximumTimes)
{
    struct Case {
        uint8_t pageTypical, pageMax, eraseTypical, eraseMax;  // CFI 0x20, 0x24, 0x22, 0x26
        int64_t pageLimitMs, eraseLimitMs;
    };
    const Case cases[] = {
        // 2^11 us typical, 2^4 times that at most: 32.8 ms, in whole ms;
        // an erase of 2^16 ms typical, 2^2 times that at most: no longer
        // than that, below the floor of a chip that reports no time.
        {11, 4, 16, 2, 33, 262144},
        // The simulated chip's page time is below the floor.
        {9, 3, 16, 3, flash::kPageBusyFloorMs, 524288},
        // No times reported: the floors.
        {0, 0, 0, 0, flash::kPageBusyFloorMs, flash::kEraseBusyFloorMs},
        // Wild exponents stop at a day.
        {200, 200, 200, 200, 86400000, 86400000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b(64, 0);
        b[0x20] = c.pageTypical;
        b[0x24] = c.pageMax;
        b[0x22] = c.eraseTypical;
        b[0x26] = c.eraseMax;
        const flash::FlashIdentity id = flash::parseIdentification(b);
        EXPECT_EQ(id.pageBusyLimitMs(), c.pageLimitMs) << int(c.pageTypical);
        EXPECT_EQ(id.eraseBusyLimitMs(), c.eraseLimitMs) << int(c.eraseTypical);
    }
}

// A poll clock of its own: every pause moves it by stepMs, so a busy flash
// reaches its deadline without wall time.
struct PausedClock {
    explicit PausedClock(int64_t stepMs) : step(stepMs) {}
    flash::PollClock poll()
    {
        return {[this] { return now; }, [this] {
                    now += step;
                    ++pauses;
                }};
    }
    int64_t step;
    int64_t now = 0;
    int pauses = 0;
};

// A clock for flashes that are not meant to stay busy: each pause is 1 ms.
flash::PollClock instantClock()
{
    const auto now = std::make_shared<int64_t>(0);
    return {[now] { return *now; }, [now] { ++*now; }};
}

// A link opened on a simulated board that serves Quorrel's firmware.
class FlashLink : public ::testing::Test {
protected:
    void SetUp() override { start(sim::SimConfig()); }

    void start(sim::SimConfig config)
    {
        operation.reset();
        link.reset();
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        link = std::make_unique<UsbLink>(0x04B4, 0x00F1);
        ASSERT_EQ(link->status(), 0);
        operation = std::make_unique<LinkOperation>(*link);
        sim::board().trace().clear();
    }

    // The one operation of the test's exchanges, as a window's step.
    LinkOperation& step() { return *operation; }

    sim::SpiFlashUnit& chip()
    {
        return *static_cast<sim::SpiFlashUnit*>(sim::board().unit(13));
    }

    std::unique_ptr<UsbLink> link;
    std::unique_ptr<LinkOperation> operation;
    std::ostringstream out;
};

TEST_F(FlashLink, WritePagesThenReadPagesReturnsTheImage)
{
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + 3);
    const flash::PageResult written =
        flash::writePages(step(), out, image, 0x100, 256, flash::Progress(), 20, instantClock());
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(out.str(), "");

    // Three full pages and one of 232 bytes, each block followed by status polls.
    std::vector<Words> programs;
    for (const Words& b : sim::board().trace().blocks(13))
        if (b.size() > 4)
            programs.push_back(b);
    ASSERT_EQ(programs.size(), 4u);
    EXPECT_EQ(programs[0][4], 0x00010002u);
    EXPECT_EQ(programs[1][4], 0x00020002u);
    EXPECT_EQ(programs[2][4], 0x00030002u);
    EXPECT_EQ(programs[3][4], 0x00040002u);
    EXPECT_EQ(programs[3][3], 0x10000000u | (236u << 12));
    EXPECT_EQ(programs[3].size(), 5u + 58u);

    std::vector<uint8_t> flashBytes(4096);
    ASSERT_EQ(flash::readPages(step(), flashBytes, 0, 256, flash::Progress()), flash::Outcome::Done);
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
    ASSERT_EQ(flash::readPages(step(), flashBytes, 0, 256, record), flash::Outcome::Done);
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{102400, flashBytes.size()},
                                                                 {204800, flashBytes.size()}}));

    calls.clear();
    std::vector<uint8_t> image(102400 + 10, 0x5A);
    EXPECT_TRUE(flash::writePages(step(), out, image, 0, 256, record, 20, instantClock()).ok());
    // The last, shorter page has no progress point of its own.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{}));
    image.resize(102400 + 256, 0x5A);
    EXPECT_TRUE(flash::writePages(step(), out, image, 0, 256, record, 20, instantClock()).ok());
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{102400, image.size()}}));
}

TEST_F(FlashLink, AFlashThatStaysBusyFailsAtItsDeadlineWithoutWallTime)
{
    sim::SimConfig config;
    config.flashStaysBusy = true;
    start(config);
    PausedClock clock(1);
    const std::vector<uint8_t> image(300, 0x00);
    const flash::PageResult page = flash::writePages(step(), out, image, 0, 256, {}, 20, clock.poll());
    EXPECT_EQ(page.outcome, flash::Outcome::StillBusy);
    EXPECT_TRUE(flash::statusBusy(page.status));
    EXPECT_EQ(flash::failureText(page),
              "Error while writing flash, status 03, flash still busy after 20 ms");
    // One pause between two polls; the last poll began after the deadline.
    EXPECT_EQ(clock.pauses, 21);
    // Stopped at the first page: the second never went out.
    size_t programs = 0;
    for (const Words& b : sim::board().trace().blocks(13))
        programs += b.size() > 4;
    EXPECT_EQ(programs, 1u);

    // The erase: dots every 500 ms of its own clock, then the deadline.
    PausedClock slow(100);
    int ticks = 0;
    const flash::PageResult erase =
        flash::eraseChip(step(), out, 300000, slow.poll(), [&] { ++ticks; });
    EXPECT_EQ(erase.outcome, flash::Outcome::StillBusy);
    EXPECT_EQ(slow.pauses, 3001);
    EXPECT_EQ(ticks, 500);
    EXPECT_EQ(flash::failureText(erase, flash::Work::Erasing),
              "Error while erasing flash, status 03, flash still busy after 300000 ms");
}

TEST_F(FlashLink, PollsPauseOnlyWhileBusyAndASlowLinkNeverCutsTheChipShort)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    chip().memory()[0] = 0x00;
    PausedClock clock(1);
    // The simulated chip stays busy for one status read after a program:
    // the first polls run back to back, so a page costs no pause.
    EXPECT_TRUE(flash::programPage(step(), out, 0, data, 4, 20, clock.poll()).ok());
    EXPECT_EQ(clock.pauses, 0);
    EXPECT_EQ(chip().memory()[1], 0x02);
    EXPECT_EQ(chip().memory()[0], 0x00) << "programming only clears bits";

    // Polls slower than the whole deadline: the flash still gets its poll
    // after the deadline, which finds it ready.
    PausedClock slow(1000);
    EXPECT_TRUE(flash::programPage(step(), out, 8, data, 4, 0, slow.poll()).ok());
    EXPECT_EQ(out.str(), "");
}

TEST_F(FlashLink, ALinkThatFailsIsNamedNotReadAsAStatus)
{
    struct Case {
        const char* what;
        void (*fault)(sim::SimConfig&);
    };
    const Case cases[] = {
        {"IN stalls", [](sim::SimConfig& c) { c.stallIn = true; }},
        {"device lost", [](sim::SimConfig& c) { c.lostDevice = true; }},
        // The answers stop after the first page's status polls.
        {"answers stop mid-write", [](sim::SimConfig& c) { c.inTimeoutAfterBytes = 8; }},
    };
    for (const Case& c : cases) {
        sim::SimConfig config;
        c.fault(config);
        start(config);
        out.str("");
        PausedClock clock(1);
        const std::vector<uint8_t> image(1000, 0x11);
        const flash::PageResult result =
            flash::writePages(step(), out, image, 0, 256, {}, 20, clock.poll());
        EXPECT_EQ(result.outcome, flash::Outcome::LinkFailed) << c.what;
        EXPECT_EQ(flash::failureText(result), "Error while writing flash, USB link failed") << c.what;
    }
}

TEST_F(FlashLink, PageLoopsRefuseAPageSizeOfZero)
{
    PausedClock clock(1);
    const std::vector<uint8_t> image(16, 0x11);
    const flash::PageResult written = flash::writePages(step(), out, image, 0, 0, {}, 20, clock.poll());
    EXPECT_EQ(written.outcome, flash::Outcome::NoPageSize);
    EXPECT_EQ(flash::failureText(written), "Wrong flash size reported");
    std::vector<uint8_t> dst(16);
    EXPECT_EQ(flash::readPages(step(), dst, 0, 0, {}), flash::Outcome::NoPageSize);
    EXPECT_TRUE(sim::board().trace().blocks(13).empty());
}

TEST_F(FlashLink, ReadPagesReadsARangeAndItsRest)
{
    for (int i = 0; i < 20; ++i)
        chip().memory()[0x1F0 + i] = uint8_t(i + 1);
    std::vector<uint8_t> dst(20);
    ASSERT_EQ(flash::readPages(step(), dst, 0x1F0, 16, {}), flash::Outcome::Done);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[19], 20);
    EXPECT_EQ(sim::board().trace().blocks(13),
              (std::vector<Words>{{0x0D000002, 0x10004010, 0xF0010003},
                                  {0x0D000002, 0x10004004, 0x00020003}}));
}

// Before an erase or a write the chip must be idle: a long busy phase is
// waited out, back to back for the first polls and pausing after them; an
// idle chip that still shows the failure of an earlier operation may start
// the next one, while the wait for an operation of its own reports it.
TEST_F(FlashLink, WaitForIdleWaitsOutABusyChipAndLetsOldFailuresGo)
{
    struct Case {
        const char* what;
        bool eraseFails;
        flash::Outcome idle;      // waitForIdle
        flash::Outcome busyWait;  // waitWhileBusy on the same chip
        uint8_t status;
    };
    const Case cases[] = {
        {"erase", false, flash::Outcome::Done, flash::Outcome::Done, 0x00},
        {"failed erase", true, flash::Outcome::Done, flash::Outcome::Failed, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimConfig config;
        config.flashEraseBusyReads = 40;
        config.flashEraseFails = c.eraseFails;
        start(config);
        ASSERT_TRUE(flash::sendBlock(step(), flash::commandBlock(flash::WriteEnable)));
        ASSERT_TRUE(flash::sendBlock(step(), flash::commandBlock(flash::ChipErase)));
        PausedClock clock(1);
        const flash::PageResult idle = flash::waitForIdle(step(), out, 100, clock.poll());
        EXPECT_EQ(idle.outcome, c.idle);
        EXPECT_EQ(idle.status, c.status);
        // 40 busy polls, the first kEagerPolls - 1 of them without a pause.
        EXPECT_EQ(clock.pauses, 40 - (flash::kEagerPolls - 1));
        EXPECT_EQ(flash::waitWhileBusy(step(), out, 100, clock.poll()).outcome, c.busyWait);
    }
    EXPECT_EQ(out.str(), "");
}
