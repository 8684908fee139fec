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

// Within an operation (a status poll, a connection): sends the request
// block in one transfer (2000 ms) and reads the three answer words
// (500 ms). When fewer came, writes "Read clock status error: <count>
// words instead of 3 received." to log. answer takes the words only when
// all three came and the operation is still in step; otherwise it is left
// as it was and the result is false. An operation that failed after it
// started sends nothing and logs nothing more: its first failure has been
// named.
// The operation may still fail afterwards (input left over at its end):
// a caller shows the words only once the operation finished in step.
bool requestClockStatus(LinkOperation &op, ClockStatus &answer, std::ostream &log);

// The same as one operation of its own, finished: true only when the
// operation ended in step with the three words.
bool requestClockStatus(UsbLink &link, ClockStatus &answer, std::ostream &log);
