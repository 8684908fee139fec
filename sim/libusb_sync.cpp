// libusb's blocking transfers on the simulated board. A control request is
// answered by the board at once and counts toward no fault knob; a bulk
// transfer is built on the asynchronous calls, as libusb builds it, so the
// submission and event-handling knobs reach it.
#include "board.h"
#include "libusb_private.h"
#include "stats.h"

using sim::board;
using namespace sim::usb;

namespace {

void LIBUSB_CALL markDone(libusb_transfer* t)
{
    *static_cast<int*>(t->user_data) = 1;
}

int resultOf(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    default: return LIBUSB_ERROR_IO;
    }
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                                        uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                        unsigned char* data, uint16_t wLength, unsigned int timeout)
{
    (void)timeout;      // the board answers at once
    ++sim::stats().controlCalls;
    requireOpenHandle(dev_handle, "libusb_control_transfer");
    if (wLength > 0 && !data)
        return LIBUSB_ERROR_INVALID_PARAM;
    const int rc = board().control(request_type, bRequest, wValue, wIndex, data, wLength);
    // libusb builds the call on a transfer, whose status carries only a
    // stall, a lost device or an overflow; every other failure reads as
    // an I/O error.
    if (rc >= 0 || rc == LIBUSB_ERROR_PIPE || rc == LIBUSB_ERROR_NO_DEVICE
        || rc == LIBUSB_ERROR_OVERFLOW)
        return rc;
    return LIBUSB_ERROR_IO;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout)
{
    if (transferred)
        *transferred = 0;
    requireOpenHandle(dev_handle, "libusb_bulk_transfer");
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t)
        return LIBUSB_ERROR_NO_MEM;
    int done = 0;
    libusb_fill_bulk_transfer(t, dev_handle, endpoint, data, length, markDone, &done, timeout);
    int rc = libusb_submit_transfer(t);
    if (rc < 0) {
        libusb_free_transfer(t);
        return rc;
    }
    libusb_context* ctx = contextOf(dev_handle);
    while (!done) {
        rc = libusb_handle_events_completed(ctx, &done);
        if (rc < 0) {
            // Cancel and wait for the callback, so the caller's buffer is
            // free again when this returns.
            libusb_cancel_transfer(t);
            while (!done && libusb_handle_events_completed(ctx, &done) >= 0) {
            }
            if (transferred)
                *transferred = t->actual_length;
            libusb_free_transfer(t);
            return rc;
        }
    }
    if (transferred)
        *transferred = t->actual_length;
    rc = resultOf(t->status);
    libusb_free_transfer(t);
    return rc;
}

}  // extern "C"
