// libusb's asynchronous transfers on the simulated board: allocation,
// submission and cancellation. Submission only queues; the transfer moves
// and completes inside event handling (libusb_events.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "board.h"
#include "hostresults.h"
#include "libusb_private.h"
#include "stats.h"

using sim::board;
using sim::stats;
using namespace sim::usb;

namespace {

constexpr int kSetupSize = 8;

int checkTransfer(const libusb_transfer* t)
{
    if (t->length < 0 || (t->length > 0 && !t->buffer))
        return LIBUSB_ERROR_INVALID_PARAM;
    switch (t->type) {
    case LIBUSB_TRANSFER_TYPE_BULK:
        if (t->endpoint != kEndpointOut && t->endpoint != kEndpointIn)
            return LIBUSB_ERROR_NOT_FOUND;
        return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TYPE_CONTROL: {
        if (t->length < kSetupSize)
            return LIBUSB_ERROR_INVALID_PARAM;
        const int wLength = t->buffer[6] | t->buffer[7] << 8;
        return t->length < kSetupSize + wLength ? LIBUSB_ERROR_INVALID_PARAM : LIBUSB_SUCCESS;
    }
    default:
        // The camera has bulk and control endpoints only.
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
}

}  // namespace

extern "C" {

libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int iso_packets)
{
    sim::SimStats& s = stats();
    ++s.allocCalls;
    const int failAt = board().config().allocFailAt;
    if (failAt > 0 && s.allocCalls == failAt)
        return nullptr;
    // The camera has no isochronous endpoint, so no caller needs packets.
    if (iso_packets != 0)
        return nullptr;
    auto* t = static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
    if (!t)
        return nullptr;
    layer().transfers.insert(t);
    ++s.liveTransfers;
    return t;
}

void LIBUSB_CALL libusb_free_transfer(libusb_transfer* transfer)
{
    if (!transfer)
        return;
    sim::SimStats& s = stats();
    ++s.freeCalls;
    Layer& l = layer();
    if (!l.transfers.count(transfer)) {
        std::fprintf(stderr, "camsim: free of a transfer that was not allocated\n");
        return;
    }
    // libusb leaves this undefined; here the transfer leaves flight without
    // a callback, so nothing writes into it after it is gone.
    const long i = findInFlight(transfer);
    if (i >= 0) {
        std::fprintf(stderr, "camsim: transfer freed while in flight\n");
        takeInFlight(static_cast<size_t>(i));
        ++s.freedInFlight;
    }
    if (transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER)
        std::free(transfer->buffer);
    l.transfers.erase(transfer);
    --s.liveTransfers;
    std::free(transfer);
}

int LIBUSB_CALL libusb_submit_transfer(libusb_transfer* transfer)
{
    sim::SimStats& s = stats();
    ++s.submitCalls;
    Layer& l = layer();
    if (!transfer || !l.transfers.count(transfer))
        return LIBUSB_ERROR_INVALID_PARAM;
    sim::Board& b = board();
    const sim::SimConfig& c = b.config();
    if (c.submitFailAt > 0 && s.submitCalls == c.submitFailAt)
        return sim::resultOnLinux(sim::UsbCall::Submit, c.submitError);
    if (findInFlight(transfer) >= 0)
        return LIBUSB_ERROR_BUSY;
    if (!transfer->dev_handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (!isLiveHandle(transfer->dev_handle) || c.lostDevice)
        return LIBUSB_ERROR_NO_DEVICE;
    if (int rc = checkTransfer(transfer))
        return rc;

    InFlight f;
    f.transfer = transfer;
    f.ctx = contextOf(transfer->dev_handle);
    f.handleId = transfer->dev_handle->id;
    f.endpoint = transfer->type == LIBUSB_TRANSFER_TYPE_CONTROL ? 0 : transfer->endpoint;
    f.seq = l.nextSeq++;
    const int64_t now = b.clock().nowMs();
    f.deadlineMs = transfer->timeout ? now + static_cast<int64_t>(transfer->timeout) : -1;
    f.readyMs = c.zeroLatency ? now : now + c.transferLatencyMs;
    transfer->actual_length = 0;
    addInFlight(f);
    ++s.submissions;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer* transfer)
{
    ++stats().cancelCalls;
    const long i = findInFlight(transfer);
    // As libusb: a transfer not in flight, or already being cancelled, is
    // not found.
    std::vector<InFlight>& list = layer().inFlight;
    if (i < 0 || list[static_cast<size_t>(i)].cancelled)
        return LIBUSB_ERROR_NOT_FOUND;
    // With the cancel-delay knob, cancelled transfers come back one by one,
    // each the delay after the one cancelled before it.
    int64_t comesBack = board().clock().nowMs();
    for (const InFlight& f : list)
        if (f.cancelled)
            comesBack = std::max(comesBack, f.readyMs);
    InFlight& cancelled = list[static_cast<size_t>(i)];
    cancelled.cancelled = true;
    cancelled.readyMs = comesBack + board().config().cancelDelayMs;
    return LIBUSB_SUCCESS;
}

}  // extern "C"
