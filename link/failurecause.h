// The cause of an operation's failed exchange, named as the link knows it,
// for the programs' lines, replies and windows. Plain C++ on the link.
#pragma once

#include <string>

#include "usblink.h"

// "the device is missing" (no camera at the open, or one that went away),
// "the link is blocked" (a refusal, a stall, a write the board did not
// take), or, on a healthy link, "the answers were out of step" (a read that
// came back short, input dropped after the operation's first request).
std::string failureCause(const UsbLink& link);

// The line that tells the user how the link comes back after it was lost:
// "The <device> is missing; "Reset connection" opens it again once it is
// plugged in." for a device that is not there (no reset brings it back
// before it is plugged in), else "The link to the <device> is blocked;
// "Reset connection" opens it again.". device names the board as the
// program calls it ("sensor", "device").
std::string linkLossLine(bool deviceMissing, const std::string& device);
