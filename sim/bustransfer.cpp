// How a transfer moves against the board: OUT bytes go to the board's
// writeOut, IN bytes come from its queue, faults from its knobs.
#include "bustransfer.h"

#include <algorithm>
#include <vector>

#include "board.h"
#include "errorcodes.h"

namespace sim {

namespace {

constexpr int kSetupSize = 8;

BusStatus serveOut(BusTransfer& t, Board& b)
{
    if (b.config().stallOut)
        return BusStatus::Stall;
    int64_t room = t.length - t.done;
    const int64_t beforeLost = b.bytesBeforeDeviceLost();
    if (beforeLost >= 0)
        room = std::min(room, beforeLost);
    if (room > 0)
        t.done += static_cast<int>(b.writeOut(t.buffer + t.done, static_cast<size_t>(room)));
    // When the board stops taking bytes, the transfer ends at its timeout
    // with what went out.
    return t.done == t.length ? BusStatus::Completed : BusStatus::Waiting;
}

BusStatus serveIn(BusTransfer& t, Board& b)
{
    const SimConfig& c = b.config();
    if (c.stallIn)
        return BusStatus::Stall;
    const int64_t space = t.length - t.done;
    int64_t available = static_cast<int64_t>(b.inAvailable());
    if (c.inTimeoutAfterBytes >= 0)
        available = std::min(available, std::max<int64_t>(0, c.inTimeoutAfterBytes - b.inDelivered()));
    if (b.bytesBeforeDeviceLost() >= 0)
        available = std::min(available, b.bytesBeforeDeviceLost());

    // The device sends whole packets. A transfer whose room ends inside a
    // packet cannot take the rest of that packet: the host reports an
    // overflow and the bytes beyond the room are lost, which is why a
    // reader rounds its transfers up to whole packets.
    const int64_t packet = c.inMaxPacket > 0 ? c.inMaxPacket : 512;
    if (available > space && space % packet != 0) {
        t.done += static_cast<int>(b.readIn(t.buffer + t.done, static_cast<size_t>(space)));
        const int64_t packetStart = space - space % packet;
        const int64_t lost = std::min(packet, available - packetStart) - space % packet;
        std::vector<uint8_t> discard(static_cast<size_t>(lost));
        b.readIn(discard.data(), discard.size());
        return BusStatus::Overflow;
    }

    const int64_t take = std::min(space, available);
    if (take > 0)
        t.done += static_cast<int>(b.readIn(t.buffer + t.done, static_cast<size_t>(take)));
    if (t.done == t.length)
        return BusStatus::Completed;
    const bool stopped = c.inTimeoutAfterBytes >= 0 && b.inDelivered() >= c.inTimeoutAfterBytes;
    if (!stopped && t.done > 0)
        return BusStatus::Completed;    // short: the answer ended inside the transfer
    return BusStatus::Waiting;
}

BusStatus serveControl(BusTransfer& t, Board& b)
{
    uint8_t* setup = t.buffer;
    const uint16_t wValue = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    const uint16_t wIndex = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    const uint16_t wLength = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    const int rc = b.control(setup[0], setup[1], wValue, wIndex, setup + kSetupSize, wLength);
    if (rc >= 0) {
        t.done = rc;
        return BusStatus::Completed;
    }
    return rc == ErrorPipe ? BusStatus::Stall
         : rc == ErrorNoDevice ? BusStatus::NoDevice
         : BusStatus::Error;
}

}  // namespace

BusStatus serveTransfer(BusTransfer& t, Board& b)
{
    if (b.config().lostDevice)
        return BusStatus::NoDevice;
    if (t.kind == BusKind::Control)
        return serveControl(t, b);
    const BusStatus status = t.kind == BusKind::BulkIn ? serveIn(t, b) : serveOut(t, b);
    // The device goes in the middle of the traffic: the transfer that moved
    // its last bytes ends as the host sees a lost device, unless those bytes
    // completed it, and every later request finds no device.
    if (b.bytesBeforeDeviceLost() == 0) {
        b.config().lostDevice = true;
        if (status != BusStatus::Completed || t.done < t.length)
            return BusStatus::NoDevice;
    }
    return status;
}

}  // namespace sim
