// One transfer as the board's USB side serves it, whatever carries it to the
// board: the simulator's own libusb layer or the emulated usbfs device. Both
// transports move their transfers through serveTransfer, so the board
// answers the same way on either.
#pragma once

#include <cstdint>

namespace sim {

class Board;

enum class BusKind { Control, BulkIn, BulkOut };

// How a transfer ends. Waiting: it cannot complete by itself; it ends only
// when its timeout runs out or it is cancelled, with the bytes done so far.
enum class BusStatus { Completed, Waiting, Stall, Overflow, NoDevice, Error };

struct BusTransfer {
    BusKind kind = BusKind::BulkOut;
    uint8_t* buffer = nullptr;      // control: the 8 setup bytes, then the data stage
    int length = 0;                 // bytes of buffer
    int done = 0;                   // bytes moved so far (control: data stage only)
};

// Moves the transfer as far as the board lets it. Call it for the oldest
// transfer of an endpoint only: the board serves one at a time, in order.
BusStatus serveTransfer(BusTransfer& t, Board& b);

}  // namespace sim
