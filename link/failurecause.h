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
