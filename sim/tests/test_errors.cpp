// libusb's names and texts of its codes, exactly as the real library gives
// them, since the programs print them in their messages.
#include <gtest/gtest.h>
#include <libusb.h>

#include <string>

TEST(ErrorNames, AsLibusbNamesThem)
{
    // The table mixes libusb_error codes with libusb_transfer_status values, so 0 names both
    // success and a completed transfer, while values outside both enums, positive or negative, all
    // map to the unknown name.
    const std::pair<int, const char*> names[] = {
        {0, "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED"},
        {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO"},
        {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM"},
        {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS"},
        {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE"},
        {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND"},
        {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY"},
        {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT"},
        {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW"},
        {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE"},
        {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED"},
        {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM"},
        {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED"},
        {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER"},
        {LIBUSB_TRANSFER_ERROR, "LIBUSB_TRANSFER_ERROR"},
        {LIBUSB_TRANSFER_TIMED_OUT, "LIBUSB_TRANSFER_TIMED_OUT"},
        {LIBUSB_TRANSFER_CANCELLED, "LIBUSB_TRANSFER_CANCELLED"},
        {LIBUSB_TRANSFER_STALL, "LIBUSB_TRANSFER_STALL"},
        {LIBUSB_TRANSFER_NO_DEVICE, "LIBUSB_TRANSFER_NO_DEVICE"},
        {LIBUSB_TRANSFER_OVERFLOW, "LIBUSB_TRANSFER_OVERFLOW"},
        {7, "**UNKNOWN**"},
        {-13, "**UNKNOWN**"},
        {-98, "**UNKNOWN**"},
        {-100, "**UNKNOWN**"},
    };
    // Each mismatch is reported with its code, so a failing entry can be found without counting
    // rows.
    for (const auto& n : names)
        EXPECT_EQ(std::string(libusb_error_name(n.first)), n.second) << n.first;
}

TEST(ErrorTexts, AsLibusbDescribesThem)
{
    EXPECT_EQ(std::string(libusb_strerror(0)), "Success");
    EXPECT_EQ(std::string(libusb_strerror(LIBUSB_ERROR_TIMEOUT)), "Operation timed out");
    EXPECT_EQ(std::string(libusb_strerror(LIBUSB_ERROR_NO_DEVICE)),
              "No such device (it may have been disconnected)");
    // libusb_strerror takes error codes only, so a transfer status falls through to the generic
    // text, just as the unlisted negative code on the next check does.
    EXPECT_EQ(std::string(libusb_strerror(LIBUSB_TRANSFER_STALL)), "Other error");
    EXPECT_EQ(std::string(libusb_strerror(-50)), "Other error");
}
