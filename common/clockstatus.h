// The clock status of the board's clock and trigger unit (target 3), as
// Tessiva and Tessiva2 read it: the request block and its three answer
// words. Plain C++ on the link, so that Tessiva2's headless core uses it
// without widgets.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

class LinkOperation;
class UsbLink;

// The clock status request block; three words answer it.
constexpr std::array<uint32_t, 4> clockStatusRequest = {0x03000003, 0x10000000, 0x00000000,
                                                        0x50000000};

// The three answer words.
struct ClockStatus {
    uint32_t externalKHz = 0;   // measured external reference
    uint32_t status = 0;        // bit 0 external in use, bit 2 locked, bit 5 programmed,
                                // bits 8-27 the synthesiser setting
    uint32_t triggerKHz = 0;    // measured trigger frequency
};

// Sends the request block in one transfer (2000 ms) and reads the three
// answer words (500 ms). When fewer came, writes "Read clock status error:
// <count> words instead of 3 received." to log, leaves answer as it was and
// returns false.
bool requestClockStatus(UsbLink &link, ClockStatus &answer, std::ostream &log);
// The same within an operation: both go through op, so that a request or
// read that the operation refuses (its answers out of step) yields no
// status either.
bool requestClockStatus(LinkOperation &op, ClockStatus &answer, std::ostream &log);
