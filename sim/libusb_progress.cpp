// How a submitted transfer moves against the board: OUT bytes go to the
// board's writeOut, IN bytes come from its queue, faults from its knobs.
#include <algorithm>

#include "board.h"
#include "errorcodes.h"
#include "libusb_private.h"

namespace sim::usb {

namespace {

constexpr int kSetupSize = 8;

bool outProgress(InFlight& f, Board& b, bool timedOut, libusb_transfer_status& status)
{
    libusb_transfer* t = f.transfer;
    if (b.config().stallOut) {
        status = LIBUSB_TRANSFER_STALL;
        return true;
    }
    if (f.done < t->length)
        f.done += static_cast<int>(b.writeOut(t->buffer + f.done, static_cast<size_t>(t->length - f.done)));
    if (f.done == t->length) {
        status = LIBUSB_TRANSFER_COMPLETED;
        return true;
    }
    // The board stopped taking bytes: the transfer ends at its timeout with
    // what went out.
    status = LIBUSB_TRANSFER_TIMED_OUT;
    return timedOut;
}

bool inProgress(InFlight& f, Board& b, bool timedOut, libusb_transfer_status& status)
{
    libusb_transfer* t = f.transfer;
    const SimConfig& c = b.config();
    if (c.stallIn) {
        status = LIBUSB_TRANSFER_STALL;
        return true;
    }
    const int64_t space = t->length - f.done;
    int64_t available = static_cast<int64_t>(b.inAvailable());
    if (c.inTimeoutAfterBytes >= 0)
        available = std::min(available, std::max<int64_t>(0, c.inTimeoutAfterBytes - b.inDelivered()));

    // The device sends whole packets. A transfer whose room ends inside a
    // packet cannot take the rest of that packet: libusb reports an
    // overflow and the bytes beyond the room are lost, which is why a
    // reader rounds its transfers up to whole packets.
    const int64_t packet = c.inMaxPacket > 0 ? c.inMaxPacket : 512;
    if (available > space && space % packet != 0) {
        f.done += static_cast<int>(b.readIn(t->buffer + f.done, static_cast<size_t>(space)));
        const int64_t packetStart = space - space % packet;
        const int64_t lost = std::min(packet, available - packetStart) - space % packet;
        std::vector<uint8_t> discard(static_cast<size_t>(lost));
        b.readIn(discard.data(), discard.size());
        status = LIBUSB_TRANSFER_OVERFLOW;
        return true;
    }

    const int64_t take = std::min(space, available);
    if (take > 0)
        f.done += static_cast<int>(b.readIn(t->buffer + f.done, static_cast<size_t>(take)));
    status = LIBUSB_TRANSFER_COMPLETED;
    if (f.done == t->length)
        return true;
    const bool stopped = c.inTimeoutAfterBytes >= 0 && b.inDelivered() >= c.inTimeoutAfterBytes;
    if (!stopped && f.done > 0)
        return true;        // short: the answer ended inside the transfer
    status = LIBUSB_TRANSFER_TIMED_OUT;
    return timedOut;
}

bool controlProgress(InFlight& f, Board& b, libusb_transfer_status& status)
{
    uint8_t* setup = f.transfer->buffer;
    const uint16_t wValue = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    const uint16_t wIndex = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    const uint16_t wLength = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    const int rc = b.control(setup[0], setup[1], wValue, wIndex, setup + kSetupSize, wLength);
    if (rc >= 0) {
        f.done = rc;    // libusb counts the data stage only
        status = LIBUSB_TRANSFER_COMPLETED;
    } else {
        status = rc == ErrorPipe ? LIBUSB_TRANSFER_STALL
               : rc == ErrorNoDevice ? LIBUSB_TRANSFER_NO_DEVICE
               : LIBUSB_TRANSFER_ERROR;
    }
    return true;
}

}  // namespace

bool progress(InFlight& f, bool head, int64_t nowMs, libusb_transfer_status& status)
{
    Board& b = board();
    const bool timedOut = f.deadlineMs >= 0 && nowMs >= f.deadlineMs;
    if (f.cancelled) {
        status = LIBUSB_TRANSFER_CANCELLED;
        return true;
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
    libusb_transfer* t = f.transfer;
    if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL)
        return controlProgress(f, b, status);
    if (t->endpoint & LIBUSB_ENDPOINT_IN)
        return inProgress(f, b, timedOut, status);
    return outProgress(f, b, timedOut, status);
}

}  // namespace sim::usb
