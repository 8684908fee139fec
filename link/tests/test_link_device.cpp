// The link's device side on the simulated board: open and its failures,
// close, reopen, board reset, control requests, status query and register
// framing.
#include <gtest/gtest.h>

#include <functional>

#include "board.h"
#include "libusb_private.h"
#include "linkscenarios.h"
#include "linktestsupport.h"
#include "stats.h"

using namespace linktest;

namespace {

// Each test starts on a fresh simulated board with the default knobs; a test that needs other
// knobs calls sim::reset(config) again before it opens a link.
class LinkDevice : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

// The five setup fields of one control request as the board's trace keeps them; comparing all five
// checks which requests went out and in what order, not the bytes they carried.
struct ControlRequest {
    uint8_t bmRequestType, bRequest;
    uint16_t wValue, wIndex, wLength;
    bool operator==(const ControlRequest& o) const
    {
        return bmRequestType == o.bmRequestType && bRequest == o.bRequest && wValue == o.wValue
               && wIndex == o.wIndex && wLength == o.wLength;
    }
};

// The uint8_t fields are cast to int so that gtest prints a mismatch as numbers rather than as
// characters.
std::ostream& operator<<(std::ostream& out, const ControlRequest& r)
{
    return out << "{" << int(r.bmRequestType) << ", " << int(r.bRequest) << ", " << r.wValue
               << ", " << r.wIndex << ", " << r.wLength << "}";
}

// Keeps only the trace's control entries, in the order the board saw them; a test clears the trace
// first to see just the requests of one call.
std::vector<ControlRequest> controlsSent()
{
    std::vector<ControlRequest> result;
    for (const sim::TraceEntry& e : sim::board().trace().controls())
        result.push_back({e.bmRequestType, e.bRequest, e.wValue, e.wIndex, e.wLength});
    return result;
}

// The three host-to-device vendor requests of a board reset, with no data stage: request 4 with
// value 1, request 5, then request 4 with value 0.
const std::vector<ControlRequest> boardResetRequests = {
    {0x40, 4, 1, 0xFFFE, 0}, {0x40, 5, 0, 0, 0}, {0x40, 4, 0, 0xFFFE, 0}};

// The two packet sizes differ, so the test shows that each endpoint's size is read on its own; the
// pool holds 32 transfers.
TEST_F(LinkDevice, OpenOnAHealthyBoardClaimsAndFillsThePool)
{
    sim::SimConfig config;
    config.inMaxPacket = 1024;
    config.outMaxPacket = 512;
    sim::reset(config);

    CerrCapture err;
    LinkProbe link;
    link.open(fx3Vendor, fx3Product);

    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link.status(), 0);
    EXPECT_TRUE(link.isOk());
    EXPECT_NE(link.handle, nullptr);
    EXPECT_TRUE(link.claimed);
    EXPECT_EQ(link.inMaxPacket, 1024);
    EXPECT_EQ(link.outMaxPacket, 512);
    EXPECT_EQ(link.transfers.size(), 32u);
    EXPECT_EQ(link.vendorId, fx3Vendor);
    EXPECT_EQ(link.productId, fx3Product);
    // Opening talks to the device, not to the board behind it.
    EXPECT_TRUE(sim::board().trace().entries().empty());
}

TEST_F(LinkDevice, OpeningConstructorOpensAtOnce)
{
    LinkProbe link(fx3Vendor, fx3Product);
    EXPECT_EQ(link.status(), 0);
    EXPECT_EQ(link.transfers.size(), 32u);
}

// The driver query answering "not supported" lets the open go on, unlike the KernelDriverQuery row
// of openFailures(), where the query's error stops it.
TEST_F(LinkDevice, KernelDriverQueryNotSupportedDoesNotStopTheOpen)
{
    sim::SimConfig config;
    config.kernelDriverNotSupported = true;
    sim::reset(config);

    CerrCapture err;
    LinkProbe link;
    link.open(fx3Vendor, fx3Product);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link.status(), 0);
    EXPECT_EQ(link.transfers.size(), 32u);
}

// Applies the row's knob before the link exists, so the failure hits the link's first open.
class LinkOpenFailure : public ::testing::TestWithParam<OpenFailure> {
protected:
    void SetUp() override
    {
        sim::SimConfig config;
        GetParam().configure(config);
        sim::reset(config);
    }
};

// After any failed open, refused calls leave one "Blocked" line and no block on the board; what a
// board reset then does depends on how far the open got.
TEST_P(LinkOpenFailure, PrintsOneLineAndBlocksUntilAWorkingReset)
{
    const OpenFailure& row = GetParam();
    CerrCapture err;
    LinkProbe link;
    link.open(fx3Vendor, fx3Product);

    EXPECT_EQ(err.lines(), Lines{row.message});
    EXPECT_EQ(link.status(), row.status);
    EXPECT_FALSE(link.isOk());
    EXPECT_EQ(link.handle != nullptr, row.holdsHandle);
    EXPECT_EQ(link.transfers.size(), row.poolSize);

    err.clear();
    // Four refused calls in a row: two register writes and two word transfers.
    link.writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
    link.writeRegister(FpgaTarget::Clock, 0x20000002, 2000);
    uint32_t words[4] = {};
    EXPECT_EQ(link.writeWords(2, words, 2000), 0);
    EXPECT_EQ(link.readWords(4, words, 2000, false), 0);
    // One line for the refused calls in a row, not one per call.
    EXPECT_EQ(err.lines(), (Lines{"Blocked"}));
    EXPECT_TRUE(sim::board().trace().blocks().empty());

    err.clear();
    link.resetBoard();
    // With a handle, the reset's three requests reach the board silently; without one, each fails
    // before libusb is called, so controlCalls stays 0.
    if (row.holdsHandle) {
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(controlsSent(), boardResetRequests);
    } else {
        const std::string noDevice = "Error in control transfer: LIBUSB_ERROR_NO_DEVICE";
        EXPECT_EQ(err.lines(), (Lines{noDevice, noDevice, noDevice}));
        EXPECT_EQ(sim::stats().controlCalls, 0);
    }
    // Only where the reset clears the status does the link work again; elsewhere it stays blocked
    // and says so on the next call.
    if (row.resetClears) {
        EXPECT_EQ(link.status(), 0);
    } else {
        EXPECT_EQ(link.status(), row.status);
        err.clear();
        link.writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
        EXPECT_EQ(err.lines(), Lines{"Blocked"});
    }
}

// Each instance is named after the step that fails, taken from the row's name.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, LinkOpenFailure, ::testing::ValuesIn(openFailures()),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

// The first open fails at the claim; after the knob is cleared, reopen takes the new open's
// healthy status in place of the old error.
TEST_F(LinkDevice, ReopenTakesTheStatusOfTheNewOpen)
{
    sim::SimConfig config;
    config.claimError = LIBUSB_ERROR_BUSY;
    sim::reset(config);

    CerrCapture err;
    LinkProbe link;
    link.open(fx3Vendor, fx3Product);
    ASSERT_EQ(link.status(), LIBUSB_ERROR_BUSY);

    sim::board().config().claimError = 0;
    err.clear();
    link.reopen();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link.status(), 0);
    EXPECT_TRUE(link.claimed);
    EXPECT_EQ(link.transfers.size(), 32u);
}

// A failed release sets the status and keeps the handle and the claim, but the transfers are freed
// all the same.
TEST_F(LinkDevice, FailedReleaseKeepsTheHandleOpen)
{
    LinkProbe link;
    link.open(fx3Vendor, fx3Product);
    ASSERT_EQ(link.status(), 0);

    sim::board().config().releaseError = LIBUSB_ERROR_NO_DEVICE;
    CerrCapture err;
    link.close();
    EXPECT_EQ(err.lines(), Lines{"Error releasing the interface: LIBUSB_ERROR_NO_DEVICE"});
    EXPECT_EQ(link.status(), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_NE(link.handle, nullptr);
    EXPECT_TRUE(link.claimed);
    EXPECT_TRUE(link.transfers.empty());

    // Once the release works, closing again lets the device go.
    sim::board().config().releaseError = 0;
    err.clear();
    link.close();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link.handle, nullptr);
    EXPECT_FALSE(link.claimed);
}

// A reopen after a failed release lets go of the first handle and of its
// libusb reference: one handle and one reference stay, and none after the
// link is gone.
TEST_F(LinkDevice, ReopenAfterAFailedReleaseLeavesNoHandleBehind)
{
    const sim::usb::Layer& usb = sim::usb::layer();
    const std::string releaseLine = "Error releasing the interface: LIBUSB_ERROR_NO_DEVICE";
    // Cleared just before the link goes out of scope, so it holds only what the destructor prints.
    CerrCapture atEnd;
    {
        LinkProbe link(fx3Vendor, fx3Product);
        ASSERT_EQ(link.status(), 0);
        sim::board().config().releaseError = LIBUSB_ERROR_NO_DEVICE;
        // Two rounds show that repeated reopens after failed releases do not pile up handles or
        // context references.
        for (int round = 0; round < 2; ++round) {
            CerrCapture err;
            link.reopen();
            EXPECT_EQ(err.lines(), Lines{releaseLine});
            EXPECT_EQ(link.status(), 0);
            EXPECT_TRUE(link.claimed);
            EXPECT_EQ(link.transfers.size(), 32u);
            EXPECT_EQ(usb.handles.size(), 1u);
            EXPECT_EQ(usb.defaultContext.refs, 1);
        }
        CerrCapture err;
        link.writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
        EXPECT_EQ(err.text(), "");
        // The header has the register's target in its top byte and the word count 1 in its low
        // bits, as block() builds it.
        EXPECT_EQ(sim::board().trace().blocks(),
                  (std::vector<std::vector<uint32_t>>{{0x03000001, 0x20000001}}));
        atEnd.clear();
    }
    // The destructor's release fails too; the device is let go all the same.
    EXPECT_EQ(atEnd.lines(), Lines{releaseLine});
    EXPECT_TRUE(usb.handles.empty());
    EXPECT_EQ(usb.defaultContext.refs, 0);
    EXPECT_EQ(sim::stats().liveTransfers, 0);
}

// A link never opened reports a healthy status, and its destructor prints nothing and sends
// nothing.
TEST_F(LinkDevice, NeverOpenedLinkIsDestroyedSilently)
{
    CerrCapture err;
    {
        UsbLink link;
        EXPECT_TRUE(link.isOk());
    }
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(sim::board().trace().entries().empty());
}

// libusb counts the users of its default context; a link that never got
// into libusb must not let go of it for another one.
TEST_F(LinkDevice, LinksThatNeverEnteredLibusbLeaveAnotherLinksDeviceAlone)
{
    LinkProbe working(fx3Vendor, fx3Product);
    ASSERT_EQ(working.status(), 0);
    CerrCapture err;
    {
        // Never opened: it holds no reference to the default context, so its destructor must not
        // release one.
        UsbLink neverOpened;
    }
    {
        // The init error is on only while this link is built, so the working link is not touched
        // by it.
        sim::board().config().initError = LIBUSB_ERROR_NO_MEM;
        UsbLink initFailed(fx3Vendor, fx3Product);
        sim::board().config().initError = 0;
        EXPECT_EQ(initFailed.status(), LIBUSB_ERROR_NO_MEM);
    }
    err.clear();

    // After both links are gone, the working link still writes, resets the board and closes
    // without a line.
    working.writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
    EXPECT_EQ(working.resetBoard(), 0);
    working.close();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(working.status(), 0);
    EXPECT_EQ(sim::board().trace().blocks(),
              (std::vector<std::vector<uint32_t>>{{0x03000001, 0x20000001}}));
}

// Without a handle the request fails with LIBUSB_ERROR_NO_DEVICE and a line, but the status stays
// 0: a failed control request never blocks the link.
TEST_F(LinkDevice, ControlTransferWithoutHandleFailsWithoutReachingLibusb)
{
    CerrCapture err;
    UsbLink link;
    unsigned char data[4] = {};
    EXPECT_EQ(link.controlTransfer(0xC0, 19, 0, 0, data, 4, 2000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(err.lines(), Lines{"Error in control transfer: LIBUSB_ERROR_NO_DEVICE"});
    EXPECT_EQ(link.status(), 0);
    EXPECT_EQ(sim::stats().controlCalls, 0);
}

// Unlike a failed transfer, a failed control request is reported but does not change the link's
// status.
TEST_F(LinkDevice, FailedControlTransferReportsAndLeavesTheStatus)
{
    LinkProbe link(fx3Vendor, fx3Product);
    sim::board().config().lostDevice = true;
    CerrCapture err;
    EXPECT_EQ(link.controlTransfer(0x40, 5, 0, 0, nullptr, 0, 2000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(err.lines(), Lines{"Error in control transfer: LIBUSB_ERROR_NO_DEVICE"});
    EXPECT_EQ(link.status(), 0);
}

// Each row gets its own board and link; controlFailAt = 1 makes the first control request fail
// with the row's error.
TEST_F(LinkDevice, FailedControlRequestsReadAsLibusbReportsThem)
{
    for (const ControlFailure& c : controlFailures()) {
        SCOPED_TRACE(c.boardError);
        sim::SimConfig config;
        config.controlFailAt = 1;
        config.controlError = c.boardError;
        sim::reset(config);
        LinkProbe link(fx3Vendor, fx3Product);
        checkControlFailure(c, link);
    }
}

// Eight bytes answered and one word read leave four bytes stored; the stalled OUT endpoint then
// sets the status to LIBUSB_ERROR_IO.
TEST_F(LinkDevice, ResetBoardAfterATransferErrorSendsFourFiveFourAndClears)
{
    LinkProbe link(fx3Vendor, fx3Product);
    // Leave four bytes stored beyond a one-word read.
    sim::board().answerBytes(countingBytes(8));
    uint32_t word = 0;
    ASSERT_EQ(link.readWords(1, &word, 2000, false), 1);
    ASSERT_EQ(link.leftoverCount - link.leftoverPos, 4);

    sim::board().config().stallOut = true;
    CerrCapture err;
    link.writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
    ASSERT_EQ(link.status(), LIBUSB_ERROR_IO);

    // The requests fail too; the reset goes through all of them all the same.
    sim::board().trace().clear();
    sim::board().config().lostDevice = true;
    err.clear();
    // All three requests fail and the reset returns the last one's code, yet it still clears the
    // status and drops the stored bytes.
    EXPECT_EQ(link.resetBoard(), LIBUSB_ERROR_NO_DEVICE);
    const std::string failed = "Error in control transfer: LIBUSB_ERROR_NO_DEVICE";
    EXPECT_EQ(err.lines(), (Lines{failed, failed, failed}));
    EXPECT_EQ(link.status(), 0);
    EXPECT_EQ(link.leftoverCount, 0);
    EXPECT_EQ(link.leftoverPos, 0);
}

TEST_F(LinkDevice, ResetBoardSendsItsRequestsInOrderAndReturnsTheLast)
{
    LinkProbe link(fx3Vendor, fx3Product);
    CerrCapture err;
    EXPECT_EQ(link.resetBoard(), 0);
    EXPECT_EQ(controlsSent(), boardResetRequests);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(link.status(), 0);
}

// A direct request 19 first gets the reply bytes; this relies on the board giving the same 12
// bytes to the request that queryStatus sends next.
TEST_F(LinkDevice, QueryStatusOrsTheThreeReplyWords)
{
    LinkProbe link(fx3Vendor, fx3Product);
    unsigned char reply[12] = {};
    ASSERT_EQ(link.controlTransfer(0xC0, 19, 0, 0, reply, 12, 2000), 12);
    uint32_t expected = 0;
    for (int i = 0; i < 12; ++i)
        expected |= uint32_t(reply[i]) << (8 * (i % 4));
    sim::board().trace().clear();

    EXPECT_EQ(link.queryStatus(), expected);
    // queryStatus sends request 19 for 12 bytes, then request 20 with no data stage.
    EXPECT_EQ(controlsSent(),
              (std::vector<ControlRequest>{{0xC0, 19, 0, 0, 12}, {0xC0, 20, 0, 0, 0}}));
}

// Both requests fail, so nothing is ORed and the result is 0; as with other control failures, the
// status is left at 0.
TEST_F(LinkDevice, QueryStatusIsZeroWhenNothingIsAnswered)
{
    LinkProbe link(fx3Vendor, fx3Product);
    sim::board().config().lostDevice = true;
    CerrCapture err;
    EXPECT_EQ(link.queryStatus(), 0u);
    const std::string failed = "Error in control transfer: LIBUSB_ERROR_NO_DEVICE";
    EXPECT_EQ(err.lines(), (Lines{failed, failed}));
    EXPECT_EQ(link.status(), 0);
}

TEST_F(LinkDevice, RegisterWriteIsOneTwoWordBlock)
{
    UsbLink link(fx3Vendor, fx3Product);
    CerrCapture err;
    link.writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
    // SpiFlash shows up as target 0x0D in the header's top byte; no bytes left pending shows that
    // each two-word block went out whole.
    link.writeRegister(FpgaTarget::SpiFlash, 0x00000701, 2000);
    EXPECT_EQ(err.text(), "");
    // The board takes words least significant byte first, so the first
    // block arrived as the bytes 01 00 00 03 01 00 00 20.
    const std::vector<std::vector<uint32_t>> expected = {{0x03000001, 0x20000001},
                                                         {0x0D000001, 0x00000701}};
    EXPECT_EQ(sim::board().trace().blocks(), expected);
    EXPECT_EQ(sim::board().pendingOutBytes(), 0u);
}

}  // namespace
