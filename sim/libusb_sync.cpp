// libusb's blocking transfers on the simulated board, built on the
// asynchronous calls as libusb builds them, so the submission and
// event-handling knobs reach them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Event handling that fails this many times in a row while a control
// request waits means it fails for good.
constexpr int kHopelessEventFailures = 1000;

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                                        uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                        unsigned char* data, uint16_t wLength, unsigned int timeout)
{
    ++sim::stats().controlCalls;
    requireOpenHandle(dev_handle, "libusb_control_transfer");
    if (wLength > 0 && !data)
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t)
        return LIBUSB_ERROR_NO_MEM;
    std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + wLength);
    libusb_fill_control_setup(buffer.data(), request_type, bRequest, wValue, wIndex, wLength);
    const bool in = request_type & LIBUSB_ENDPOINT_IN;
    if (!in && wLength > 0)
        std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, wLength);
    int done = 0;
    libusb_fill_control_transfer(t, dev_handle, buffer.data(), markDone, &done, timeout);
    int rc = libusb_submit_transfer(t);
    if (rc < 0) {
        libusb_free_transfer(t);
        return rc;
    }
    // As libusb: a failure of event handling cancels the transfer and the
    // call goes on handling events until it completes, however long the
    // fault lasts. A fault that never ends holds a real caller for ever;
    // here the process stops with a line instead.
    libusb_context* ctx = contextOf(dev_handle);
    for (int failures = 0; !done;) {
        if (libusb_handle_events_completed(ctx, &done) >= 0) {
            failures = 0;
            continue;
        }
        if (++failures == kHopelessEventFailures) {
            std::fprintf(stderr, "camsim: libusb_control_transfer never returns: event handling"
                                 " keeps failing\n");
            std::abort();
        }
        libusb_cancel_transfer(t);
    }
    if (in && t->actual_length > 0)
        std::memcpy(data, buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, size_t(t->actual_length));
    rc = t->status == LIBUSB_TRANSFER_COMPLETED ? t->actual_length : resultOf(t->status);
    libusb_free_transfer(t);
    return rc;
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
