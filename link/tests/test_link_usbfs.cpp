// The link on the machine's real libusb, against the simulated board behind
// an emulated usbfs device: the libusb the programs ship with, with its own
// event handling, timeouts, cancellation and error codes. The scenarios
// shared with the simulator's libusb layer (linkscenarios.h) must end the
// same way here.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "board.h"
#include "emulatedcamera.h"
#include "failurecause.h"
#include "linkscenarios.h"
#include "linktestsupport.h"
#include "unreapedtransfers.h"

using namespace linktest;
using sim::usbfs::EmulatedCamera;

namespace {

class LinkOnUsbfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CTest runs this with LD_PRELOAD=libumockdev-preload.so.0; run by
        // hand, it needs the same.
        ASSERT_TRUE(EmulatedCamera::available()) << "needs umockdev's preload library";
    }
    // The link lets go of libusb before the device goes away.
    void TearDown() override
    {
        link.reset();
        camera.reset();
    }

    // A fresh camera with the given knobs, and the link opened on it.
    void start(const sim::SimConfig& config = sim::SimConfig())
    {
        link.reset();
        camera.reset();
        camera = std::make_unique<EmulatedCamera>(config);
        sim::board().setUnit(countTarget, std::make_unique<CountingUnit>());
        link = std::make_unique<LinkProbe>(fx3Vendor, fx3Product);
        ASSERT_EQ(link->status(), 0);
    }

    std::vector<uint32_t> readBack(int64_t nWords, uint32_t timeoutMs = 2000)
    {
        return linktest::readBack(*link, nWords, timeoutMs);
    }

    std::unique_ptr<EmulatedCamera> camera;
    std::unique_ptr<LinkProbe> link;
};

int controlsSent() { return int(sim::board().trace().controls().size()); }

TEST_F(LinkOnUsbfs, OpenResetsClaimsAndReadsThePacketSizes)
{
    for (int inPacket : {512, 1024}) {
        SCOPED_TRACE(inPacket);
        sim::SimConfig config;
        config.inMaxPacket = inPacket;
        CerrCapture err;
        start(config);
        EXPECT_EQ(err.text(), "");
        EXPECT_TRUE(link->claimed);
        EXPECT_EQ(link->inMaxPacket, inPacket);
        EXPECT_EQ(link->outMaxPacket, 512);
        EXPECT_EQ(link->transfers.size(), 32u);
        EXPECT_EQ(camera->stats().resets, 1);
        EXPECT_EQ(camera->stats().claims, 1);
        // Opening talks to the device, not to the board behind it.
        EXPECT_TRUE(sim::board().trace().entries().empty());
    }
}

// The failures libusb on Linux can report from the device (a packet-size
// knob leaves its endpoint out of the descriptors). Rows that run on the
// simulator's layer only, and why:
//   Init        libusb_init reads no device; nothing a device does fails it.
//   Allocation  libusb_alloc_transfer is plain memory in the process.
std::vector<OpenFailure> deviceOpenFailures()
{
    const std::set<std::string> layerOnly = {"Init", "Allocation"};
    std::vector<OpenFailure> rows;
    for (const OpenFailure& row : openFailures())
        if (!layerOnly.count(row.name))
            rows.push_back(row);
    return rows;
}

class LinkOnUsbfsOpenFailure : public LinkOnUsbfs,
                               public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(LinkOnUsbfsOpenFailure, SameLineStatusAndBlockingAsOnTheSimulatedLibusb)
{
    const OpenFailure& row = GetParam();
    sim::SimConfig config;
    row.configure(config);
    camera = std::make_unique<EmulatedCamera>(config);
    CerrCapture err;
    link = std::make_unique<LinkProbe>();
    link->open(fx3Vendor, fx3Product);

    EXPECT_EQ(err.lines(), Lines{row.message});
    EXPECT_EQ(link->status(), row.status);
    EXPECT_EQ(link->handle != nullptr, row.holdsHandle);
    EXPECT_EQ(link->transfers.size(), row.poolSize);

    err.clear();
    uint32_t words[4] = {};
    EXPECT_EQ(link->writeWords(2, words, 2000), 0);
    EXPECT_EQ(link->readWords(4, words, 2000, false), 0);
    EXPECT_EQ(err.lines(), (Lines{"Blocked"}));
    EXPECT_TRUE(sim::board().trace().blocks().empty());

    err.clear();
    link->resetBoard();
    if (row.holdsHandle) {
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(controlsSent(), 3);
    } else {
        const std::string noDevice = "Error in control transfer: LIBUSB_ERROR_NO_DEVICE";
        EXPECT_EQ(err.lines(), (Lines{noDevice, noDevice, noDevice}));
        EXPECT_EQ(controlsSent(), 0);
    }
    EXPECT_EQ(link->status(), row.resetClears ? 0 : row.status);
    err.clear();
    link.reset();
}

INSTANTIATE_TEST_SUITE_P(
    DeviceSteps, LinkOnUsbfsOpenFailure, ::testing::ValuesIn(deviceOpenFailures()),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

TEST_F(LinkOnUsbfs, BoardResetStatusQueryAndControlRequests)
{
    start();
    CerrCapture err;
    EXPECT_EQ(link->resetBoard(), 0);
    const std::vector<sim::TraceEntry> resets = sim::board().trace().controls();
    ASSERT_EQ(resets.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(resets[i].bRequest, (std::vector<int>{4, 5, 4})[i]);
    EXPECT_EQ(resets[0].wValue, 1);
    EXPECT_EQ(resets[2].wValue, 0);

    unsigned char reply[12] = {};
    ASSERT_EQ(link->controlTransfer(0xC0, 19, 0, 0, reply, 12, 2000), 12);
    uint32_t expected = 0;
    for (int i = 0; i < 12; ++i)
        expected |= uint32_t(reply[i]) << (8 * (i % 4));
    EXPECT_EQ(link->queryStatus(), expected);
    EXPECT_NE(expected & 1u, 0u);     // configured
    EXPECT_EQ(err.text(), "");

    // A request the device does not know stalls, and only the request fails.
    EXPECT_EQ(link->controlTransfer(0xC0, 0x77, 0, 0, reply, 4, 2000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(err.lines(), Lines{"Error in control transfer: LIBUSB_ERROR_PIPE"});
    EXPECT_EQ(link->status(), 0);
}

TEST_F(LinkOnUsbfs, FailedControlRequestsReadAsLibusbReportsThem)
{
    for (const ControlFailure& c : controlFailures()) {
        SCOPED_TRACE(c.boardError);
        sim::SimConfig config;
        config.controlFailAt = 1;
        config.controlError = c.boardError;
        start(config);
        checkControlFailure(c, *link);
    }
}

TEST_F(LinkOnUsbfs, RegisterWritesAndALongWriteWithThePoolFull)
{
    start();
    CerrCapture err;
    link->writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
    const std::vector<uint32_t> words = block(echoTarget, countingWords(69999));
    const int64_t submittedBefore = camera->stats().submitted;
    EXPECT_EQ(link->writeWords(70000, words.data(), 2000), 70000);
    EXPECT_EQ(err.text(), "");
    // 280000 bytes: 35 transfers of 8192 bytes, 32 of them in flight at once.
    EXPECT_EQ(camera->stats().submitted - submittedBefore, 35);
    EXPECT_EQ(camera->stats().maxInFlight, 32);
    EXPECT_EQ(camera->stats().inFlight, 0);
    EXPECT_EQ(sim::board().trace().blocks(),
              (std::vector<std::vector<uint32_t>>{{0x03000001, 0x20000001}, words}));
}

TEST_F(LinkOnUsbfs, LongReadArrivesInOrder)
{
    start();
    const std::vector<uint32_t> request = block(countTarget, {20000});
    ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
    CerrCapture err;
    EXPECT_EQ(readBack(20000), countingWords(20000));
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(camera->stats().inFlight, 0);
}

class LinkOnUsbfsInChunks : public LinkOnUsbfs, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(LinkOnUsbfsInChunks, SurplusBytesWaitForTheNextRead)
{
    sim::SimConfig config;
    config.inMaxPacket = GetParam().maxPacket;
    start(config);
    checkChunkCase(GetParam(), *link);
}

INSTANTIATE_TEST_SUITE_P(
    PacketSizes, LinkOnUsbfsInChunks, ::testing::ValuesIn(chunkCases()),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

// Surplus behind one answer, in the packet that ends it or in the packets
// after it, is never read as an operation's data on the real libusb either.
class LinkOnUsbfsSurplus : public LinkOnUsbfs, public ::testing::WithParamInterface<SurplusCase> {};

TEST_P(LinkOnUsbfsSurplus, NeverBecomesData)
{
    start();
    readTimestampAtConnection(*link);
    checkSurplusNeverBecomesData(GetParam(), *link);
}

INSTANTIATE_TEST_SUITE_P(
    AfterOneAnswer, LinkOnUsbfsSurplus, ::testing::ValuesIn(surplusCases()),
    [](const ::testing::TestParamInfo<SurplusCase>& info) { return info.param.name; });

// The device goes in the middle of a read: the URB ends as the kernel ends
// it for a lost device, and the link names the device missing.
TEST_F(LinkOnUsbfs, ADeviceLostInTheMiddleOfAReadIsNamedMissing)
{
    start();
    sim::Board& board = sim::board();
    board.config().lostDeviceAfterBytes = board.inDelivered() + board.outAcceptedBytes() + 1000;
    board.answerBytes(countingBytes(12000));
    CerrCapture err;
    std::vector<uint32_t> words(3000);
    EXPECT_EQ(link->readWords(3000, words.data(), 2000, false), 250);
    EXPECT_TRUE(link->deviceMissing());
    EXPECT_EQ(failureCause(*link), "the device is missing");
    err.clear();
}

// Submission failures, stalls and timeouts part-way: the real libusb cancels
// through the kernel and times out on its own clock.
class LinkOnUsbfsTransferFailure : public LinkOnUsbfs,
                                   public ::testing::WithParamInterface<TransferFailure> {};

TEST_P(LinkOnUsbfsTransferFailure, ReportsWhatMovedAndBlocksOnlyOnErrors)
{
    sim::SimConfig config;
    GetParam().configure(config);
    start(config);
    checkTransferFailure(GetParam(), *link, [this] { return int64_t(camera->stats().inFlight); });
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, LinkOnUsbfsTransferFailure, ::testing::ValuesIn(transferFailures()),
    [](const ::testing::TestParamInfo<TransferFailure>& info) { return info.param.name; });

TEST_F(LinkOnUsbfs, TransfersLeftByARefusedSubmissionAreCancelledAtTheirTimeout)
{
    // The first two read transfers wait for data; the third submission is
    // refused. The link waits for the two, which libusb takes back through
    // the kernel when their time is up.
    sim::SimConfig config;
    config.submitFailAt = 3;
    config.submitError = LIBUSB_ERROR_NO_MEM;
    start(config);
    CerrCapture err;
    EXPECT_EQ(readBack(8192, 300), std::vector<uint32_t>{});
    EXPECT_EQ(err.lines(), (Lines{"Error submitting transfer: LIBUSB_ERROR_NO_MEM",
                                  "Error receiving data: LIBUSB_ERROR_NO_MEM"}));
    EXPECT_EQ(camera->stats().discarded, 2);
    EXPECT_EQ(camera->stats().inFlight, 0);
    EXPECT_EQ(link->status(), LIBUSB_ERROR_NO_MEM);
}

TEST_F(LinkOnUsbfs, StallBlocksUntilTheBoardIsReset)
{
    start();
    checkStallBlocksUntilReset(*link);
}

TEST_F(LinkOnUsbfs, UnpluggedDeviceFailsTheNextTransferAndTheReopen)
{
    start();
    camera->unplug();
    CerrCapture err;
    link->writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
    EXPECT_EQ(err.lines(), (Lines{"Error submitting transfer: LIBUSB_ERROR_NO_DEVICE",
                                  "Error sending data: LIBUSB_ERROR_NO_DEVICE"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_NO_DEVICE);

    err.clear();
    link->reopen();
    EXPECT_EQ(err.lines().back(), "Error opening the device");
    EXPECT_EQ(link->status(), 1);
    err.clear();
}

TEST_F(LinkOnUsbfs, FailedReleaseKeepsTheHandleAndAReopenLetsItGo)
{
    start();
    sim::board().config().releaseError = LIBUSB_ERROR_NO_DEVICE;
    CerrCapture err;
    link->close();
    EXPECT_EQ(err.lines(), Lines{"Error releasing the interface: LIBUSB_ERROR_NO_DEVICE"});
    EXPECT_EQ(link->status(), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_NE(link->handle, nullptr);
    EXPECT_TRUE(link->claimed);

    sim::board().config().releaseError = 0;
    err.clear();
    link->reopen();
    EXPECT_EQ(err.text(), "");
    ASSERT_EQ(link->status(), 0);
    const std::vector<uint32_t> request = block(countTarget, {5});
    ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
    EXPECT_EQ(readBack(5), countingWords(5));
}

const char* const strandedLine =
    "Error: transfers could not be reaped; the link is blocked until it is reopened.";

// On Linux libusb's event handling fails when a reap fails, always as an
// I/O error. One failure: the cancelled transfers are reaped, the call
// returns, the link is blocked until a board reset.
TEST_F(LinkOnUsbfs, OneEventHandlingFailureBlocksUntilTheBoardIsReset)
{
    for (bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        sim::SimConfig config;
        config.eventsFailAt = 1;
        start(config);
        runWithFailedEvents(*link, write, 70000, 2000, LIBUSB_ERROR_IO);
        EXPECT_EQ(camera->stats().inFlight, 0);
        EXPECT_EQ(link->transfers.size(), 32u);

        CerrCapture err;
        link->resetBoard();
        EXPECT_EQ(link->status(), 0);
        const std::vector<uint32_t> request = block(countTarget, {100});
        ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
        EXPECT_EQ(readBack(100), countingWords(100));
        EXPECT_EQ(err.text(), "");
    }
}

// Runs on the simulator's layer only (test_link_transfers), and why:
//   CancelledPoolThatComesBackSlowlyIsWaitedFor  the wait for cancelled
//     transfers counts rounds of libusb's event handling of up to 100 ms
//     each; on the umockdev descriptor libusb's event handling returns at
//     once instead of waiting its round (twenty idle rounds pass in a few
//     milliseconds), so a pool that comes back one URB at a time in real
//     time is given up on here although a kernel's descriptor would let
//     the wait last its two seconds.

// Event handling that keeps failing: every call, control requests included,
// returns within its deadline (libusb's own synchronous control call would
// loop for as long as the fault lasts), the link is blocked until reopened,
// and the reopen frees what could not be reaped, cycle after cycle.
TEST_F(LinkOnUsbfs, EventHandlingThatKeepsFailingBlocksUntilReopenAndLeaksNothing)
{
    sim::SimConfig config;
    config.eventsFailAt = 1;
    config.eventsKeepFailing = true;
    start(config);
    CerrCapture err;
    unsigned char reply[12] = {};
    EXPECT_EQ(link->controlTransfer(0xC0, 19, 0, 0, reply, 12, 2000), LIBUSB_ERROR_IO);
    EXPECT_EQ(err.lines(), (Lines{"Error handling events: LIBUSB_ERROR_IO", strandedLine,
                                  "Error in control transfer: LIBUSB_ERROR_IO"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_IO);
    err.clear();
    link->resetBoard();
    EXPECT_EQ(link->status(), LIBUSB_ERROR_IO);
    link->reopen();
    EXPECT_EQ(usblink::strandedTransferCount(), 0u);
    ASSERT_EQ(link->status(), 0);

    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        std::vector<uint32_t> buffer(4096);
        err.clear();
        EXPECT_EQ(link->readWords(4096, buffer.data(), 2000, false), 0);
        EXPECT_EQ(err.lines(), (Lines{"Error handling events: LIBUSB_ERROR_IO", strandedLine,
                                      "Error receiving data: LIBUSB_ERROR_IO"}));
        EXPECT_EQ(link->status(), LIBUSB_ERROR_IO);
        EXPECT_EQ(usblink::strandedTransferCount(), 32u);
        link->reopen();
        ASSERT_EQ(link->status(), 0);
        // The old handle is closed: libusb never completes its transfers,
        // and the link freed them.
        EXPECT_EQ(usblink::strandedTransferCount(), 0u);
        EXPECT_EQ(camera->stats().inFlight, 0) << "the closed descriptor's URBs are gone";
    }
    err.clear();
}

// The cable goes while transfers wait: the kernel ends them, each call
// returns at once rather than at its timeout, the link is blocked, a reopen
// finds no device, and after a re-plug a reopen works again.
TEST_F(LinkOnUsbfs, UnplugDuringAReadOrAWriteEndsTheCallAndAReplugWorks)
{
    for (bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        start();
        camera->unplugAtSubmission(camera->stats().submitted + 3);
        std::vector<uint32_t> buffer = block(echoTarget, countingWords(69999));
        CerrCapture err;
        const int64_t moved = write ? link->writeWords(70000, buffer.data(), 30000)
                                    : link->readWords(70000, buffer.data(), 30000, false);
        EXPECT_LT(moved, 70000);
        const Lines lines = err.lines();
        ASSERT_FALSE(lines.empty());
        // The transfers still waiting end as the device goes; the next
        // submission finds no device, and the status says so.
        EXPECT_EQ(lines.back(), write ? "Error sending data: LIBUSB_ERROR_NO_DEVICE"
                                      : "Error receiving data: LIBUSB_ERROR_NO_DEVICE");
        EXPECT_EQ(link->status(), LIBUSB_ERROR_NO_DEVICE);
        EXPECT_EQ(camera->stats().inFlight, 0);

        camera->unplug();
        err.clear();
        link->reopen();
        EXPECT_EQ(err.lines().back(), "Error opening the device");
        EXPECT_EQ(link->status(), 1);

        camera->replug();
        sim::board().setUnit(countTarget, std::make_unique<CountingUnit>());
        err.clear();
        link->reopen();
        ASSERT_EQ(link->status(), 0);
        const std::vector<uint32_t> request = block(countTarget, {100});
        ASSERT_EQ(link->writeWords(2, request.data(), 2000), 2);
        EXPECT_EQ(readBack(100), countingWords(100));
        EXPECT_EQ(err.text(), "");
    }
}

// CAMSIM_LOST_DEVICE means the same on both transports: the open works,
// then every transfer and control request finds no device.
TEST_F(LinkOnUsbfs, LostDeviceOpensThenFailsTransfersAndControlRequests)
{
    sim::SimConfig config;
    config.lostDevice = true;
    start(config);
    CerrCapture err;
    unsigned char reply[12] = {};
    EXPECT_EQ(link->controlTransfer(0xC0, 19, 0, 0, reply, 12, 2000), LIBUSB_ERROR_NO_DEVICE);
    link->writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
    EXPECT_EQ(err.lines(), (Lines{"Error in control transfer: LIBUSB_ERROR_NO_DEVICE",
                                  "Error submitting transfer: LIBUSB_ERROR_NO_DEVICE",
                                  "Error sending data: LIBUSB_ERROR_NO_DEVICE"}));
    EXPECT_EQ(link->status(), LIBUSB_ERROR_NO_DEVICE);
    err.clear();
}

}  // namespace
