// The link on the machine's real libusb, against the simulated board behind
// an emulated usbfs device: the libusb the programs ship with, its event
// handling, timeouts, cancellation and error codes.
#include <gtest/gtest.h>

#include "board.h"
#include "emulatedcamera.h"
#include "linktestsupport.h"

using namespace linktest;
using sim::usbfs::EmulatedCamera;

namespace {

using Lines = std::vector<std::string>;

class LinkOnUsbfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CTest sets it; run by hand, the test needs
        // LD_PRELOAD=libumockdev-preload.so.0.
        ASSERT_TRUE(EmulatedCamera::available()) << "needs umockdev's preload library";
    }
};

TEST_F(LinkOnUsbfs, Smoke)
{
    EmulatedCamera camera;
    sim::board().setUnit(countTarget, std::make_unique<CountingUnit>());
    CerrCapture err;
    LinkProbe link(fx3Vendor, fx3Product);
    ASSERT_EQ(link.status(), 0) << err.text();
    EXPECT_EQ(link.inMaxPacket, 512);
    EXPECT_EQ(link.resetBoard(), 0);
    link.writeRegister(countTarget, 100, 2000);
    std::vector<uint32_t> words(100);
    EXPECT_EQ(link.readWords(100, words.data(), 2000), 100);
    EXPECT_EQ(words, countingWords(100));
    EXPECT_EQ(err.text(), "");
}

}  // namespace
