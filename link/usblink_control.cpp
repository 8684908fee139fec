// UsbLink, control requests: each one is an asynchronous control transfer
// under the link's own wait. libusb's synchronous call goes on handling
// events for as long as event handling fails (cancelling and retrying), so
// a fault there would hold the caller for ever; here a request ends within
// its timeout plus the bounded wait for a cancelled transfer, and a failure
// of event handling blocks the link like one during a read or write.
#include "usblink.h"

#include <cstring>
#include <new>

#include "interruptedretry.h"
#include "linkmessages.h"
#include "unreapedtransfers.h"

using namespace usblink;

namespace {

void LIBUSB_CALL onControlComplete(libusb_transfer* transfer)
{
    *static_cast<int*>(transfer->user_data) = 1;
}

// What libusb's synchronous call returns for the finished transfer.
int32_t controlResult(const libusb_transfer* transfer)
{
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED: return transfer->actual_length;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    default: return LIBUSB_ERROR_IO;
    }
}

}  // namespace

int32_t UsbLink::runControlRequest(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                   uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                   uint32_t timeoutMs)
{
    // Transfers of this handle could not be reaped: event handling is
    // broken, and a request would only wait out its time to fail the same
    // way. It is refused until the link is reopened.
    if (transfersGivenUp)
        return statusCode < 0 ? statusCode : int32_t(LIBUSB_ERROR_IO);
    if (wLength > 0 && !data)
        return LIBUSB_ERROR_INVALID_PARAM;

    libusb_transfer* transfer = libusb_alloc_transfer(0);
    auto* buffer = new (std::nothrow) unsigned char[LIBUSB_CONTROL_SETUP_SIZE + wLength];
    if (!transfer || !buffer) {
        if (transfer)
            libusb_free_transfer(transfer);
        delete[] buffer;
        return LIBUSB_ERROR_NO_MEM;
    }
    libusb_fill_control_setup(buffer, bmRequestType, bRequest, wValue, wIndex, wLength);
    const bool in = bmRequestType & LIBUSB_ENDPOINT_IN;
    if (!in && wLength > 0)
        std::memcpy(buffer + LIBUSB_CONTROL_SETUP_SIZE, data, wLength);
    int completed = 0;
    libusb_fill_control_transfer(transfer, handle, buffer, onControlComplete, &completed,
                                 timeoutMs);

    int32_t result = libusb_submit_transfer(transfer);
    if (result != 0) {
        libusb_free_transfer(transfer);
        delete[] buffer;
        return result;
    }

    int eventsResult = 0;
    InterruptedRetry interrupted(timeoutMs);
    while (!completed) {
        eventsResult = libusb_handle_events_completed(nullptr, &completed);
        if (eventsResult == LIBUSB_ERROR_INTERRUPTED && interrupted.mayRetry())
            continue;
        if (eventsResult != 0)
            break;
    }
    if (eventsResult != 0) {
        printError("Error handling events: ", eventsResult);
        recordError(eventsResult);
        if (!completed) {
            libusb_cancel_transfer(transfer);
            if (!reapCancelled([&completed] { return int64_t(completed ? 0 : 1); })) {
                // libusb may still complete it: it goes with the pool.
                strandTransfers(handle, {transfer}, {buffer}, transfer->length);
                strandPool();
                return eventsResult;
            }
        }
    }

    if (in) {
        const int actual = transfer->actual_length;
        if (actual > 0 && actual <= wLength)
            std::memcpy(data, buffer + LIBUSB_CONTROL_SETUP_SIZE, size_t(actual));
    }
    result = eventsResult != 0 ? eventsResult : controlResult(transfer);
    libusb_free_transfer(transfer);
    delete[] buffer;
    return result;
}
