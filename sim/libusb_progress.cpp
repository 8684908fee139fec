// How a submitted transfer of the libusb layer moves: the board serves it
// (bustransfer.cpp); this adds libusb's view of latency, timeouts and
// cancellation.
#include "board.h"
#include "bustransfer.h"
#include "libusb_private.h"

namespace sim::usb {

namespace {

BusTransfer busView(const InFlight& f)
{
    const libusb_transfer* t = f.transfer;
    BusTransfer b;
    b.kind = t->type == LIBUSB_TRANSFER_TYPE_CONTROL ? BusKind::Control
           : (t->endpoint & LIBUSB_ENDPOINT_IN) ? BusKind::BulkIn
           : BusKind::BulkOut;
    b.buffer = t->buffer;
    b.length = t->length;
    b.done = f.done;
    return b;
}

libusb_transfer_status transferStatus(BusStatus s)
{
    switch (s) {
    case BusStatus::Completed: return LIBUSB_TRANSFER_COMPLETED;
    case BusStatus::Waiting: return LIBUSB_TRANSFER_TIMED_OUT;
    case BusStatus::Stall: return LIBUSB_TRANSFER_STALL;
    case BusStatus::Overflow: return LIBUSB_TRANSFER_OVERFLOW;
    case BusStatus::NoDevice: return LIBUSB_TRANSFER_NO_DEVICE;
    case BusStatus::Error: break;
    }
    return LIBUSB_TRANSFER_ERROR;
}

}  // namespace

bool progress(InFlight& f, bool head, int64_t nowMs, libusb_transfer_status& status)
{
    Board& b = board();
    const bool timedOut = f.deadlineMs >= 0 && nowMs >= f.deadlineMs;
    if (f.cancelled) {
        status = LIBUSB_TRANSFER_CANCELLED;
        return nowMs >= f.readyMs;
    }
    if (b.config().lostDevice) {
        status = LIBUSB_TRANSFER_NO_DEVICE;
        return true;
    }
    // Only the oldest transfer of an endpoint is served; the others can
    // only run out of time.
    if (!head || nowMs < f.readyMs) {
        status = LIBUSB_TRANSFER_TIMED_OUT;
        return timedOut;
    }
    BusTransfer bus = busView(f);
    const BusStatus s = serveTransfer(bus, b);
    f.done = bus.done;
    status = transferStatus(s);
    return s != BusStatus::Waiting || timedOut;
}

}  // namespace sim::usb
