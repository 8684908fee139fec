// The link on this machine's real libusb, where no camera is attached: the
// open fails cleanly and the link stays blocked without crashing.
#include <gtest/gtest.h>

#include "streamcapture.h"
#include "usblink.h"

namespace {

TEST(LinkOnRealLibusb, WithoutACameraOpenFailsAndWordsAreBlocked)
{
    CerrCapture err;
    {
        UsbLink link;
        link.open(0x04B4, 0x00F1);
        if (link.status() == 0)
            GTEST_SKIP() << "a camera is attached to this machine";

        ASSERT_EQ(err.lines(), std::vector<std::string>{"Error opening the device"});
        EXPECT_EQ(link.status(), 1);

        err.clear();
        link.writeRegister(FpgaTarget::Clock, 0x20000001, 2000);
        uint32_t words[4] = {0x03000003, 0x10000000, 0, 0x50000000};
        EXPECT_EQ(link.writeWords(4, words, 2000), 0);
        EXPECT_EQ(link.readWords(3, words, 500, false), 0);
        EXPECT_EQ(link.readBytes(4, words, 2000), 0);
        EXPECT_EQ(err.lines(), (std::vector<std::string>{"Blocked"}));

        // A reset cannot reach a device that was never opened, and the link
        // stays blocked; reopening fails the same way.
        err.clear();
        link.resetBoard();
        EXPECT_EQ(link.status(), 1);
        link.reopen();
        EXPECT_EQ(link.status(), 1);
        EXPECT_EQ(err.lines().back(), "Error opening the device");
        err.clear();
    }
    EXPECT_EQ(err.text(), "");
}

}  // namespace
