// The board's control endpoint: the FX3 firmware's vendor requests.
#include "board.h"

#include <algorithm>
#include <cstring>

#include "errorcodes.h"

namespace sim {

namespace {

// Every control request goes through control(), which traces it, counts it and checks the fault
// knobs, then hands vendor requests to the boot loader or to the firmware handlers below. Standard
// and class requests are accepted on OUT and stall on IN. The trace and the count come before the
// fault checks, so a request that fails still appears in the trace and still advances the
// controlFailAt count.
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kTypeVendor = 0x40;

constexpr uint8_t kRequestHold = 4;        // wIndex 0xFFFE, wValue 1 holds, 0 lets go
constexpr uint16_t kHoldIndex = 0xFFFE;
constexpr uint8_t kRequestReset = 5;
constexpr uint8_t kRequestStatus = 19;     // 12 bytes in
constexpr uint8_t kRequestStatusDone = 20; // no data

void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

int Board::control(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                   uint8_t* data, uint16_t wLength)
{
    const bool in = bmRequestType & kDirectionIn;
    if (cfg.trace) {
        TraceEntry e;
        e.bmRequestType = bmRequestType;
        e.bRequest = bRequest;
        e.wValue = wValue;
        e.wIndex = wIndex;
        e.wLength = wLength;
        if (!in && data)
            e.data.assign(data, data + wLength);
        tr.add(std::move(e));
    }
    // Counted before the lostDevice check, so requests made while the device is lost still move
    // the count toward controlFailAt.
    ++controlRequests;
    if (cfg.lostDevice)
        return ErrorNoDevice;
    if (controlRequests == cfg.controlFailAt)
        return cfg.controlError;
    // With no buffer every handler sees zero length, so nothing is read or written through a null
    // pointer; a RAM request (0xA0) without data then acts as a start request.
    if (!data)
        wLength = 0;
    if ((bmRequestType & kTypeMask) == kTypeVendor && isBootLoaderRequest(in, bRequest))
        return bootLoader(bRequest, wValue, wIndex, data, wLength);
    if ((bmRequestType & kTypeMask) == kTypeVendor)
        return in ? vendorIn(bRequest, data, wLength) : vendorOut(bRequest, wValue, wIndex, wLength);
    // Standard and class requests are not part of this device's protocol.
    return in ? ErrorPipe : wLength;
}

int Board::vendorOut(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength)
{
    if (bRequest == kRequestHold && wIndex == kHoldIndex)
        held = wValue != 0;
    else if (bRequest == kRequestReset)
        resetBoard();
    return wLength;
}

int Board::vendorIn(uint8_t bRequest, uint8_t* data, uint16_t wLength)
{
    if (bRequest == kRequestStatus) {
        uint8_t reply[12];
        // Status word: 1 when configured, with bit 2 added while held, giving 3.
        putLe32(reply, held ? 3u : 1u);
        // Clamped so that a queue larger than 32 bits reports UINT32_MAX instead of wrapping.
        putLe32(reply + 4, static_cast<uint32_t>(std::min<size_t>(inAvailable(), UINT32_MAX)));
        putLe32(reply + 8, static_cast<uint32_t>(outPartial.size()));
        // A shorter wLength cuts the reply: wLength 4 returns only the status word.
        const uint16_t n = std::min<uint16_t>(wLength, sizeof reply);
        if (n > 0)
            std::memcpy(data, reply, n);
        return n;
    }
    if (bRequest == kRequestStatusDone)
        return 0;
    return ErrorPipe;
}

}  // namespace sim
