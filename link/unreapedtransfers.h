// Transfers the link had to give up on: after event handling failed, the
// link cancels what it has in flight and waits a bounded while for libusb to
// hand the transfers back. Those it cannot reap may still be completed by
// libusb later, so their memory must stay valid: they are kept here, with
// their buffers, until their last completion or until the device handle
// they belong to is closed (libusb then drops them from its list of
// transfers in flight and never completes them; freeing them is the
// caller's job).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <libusb.h>

namespace usblink {

// Handles events in short rounds until outstanding() is 0, for at most 2 s
// in all, however the transfers come back. Returns whether
// everything came back; what has not is the caller's to strand.
bool reapCancelled(const std::function<int64_t()>& outstanding);

// Takes over transfers still in flight on handle, with the buffers they
// use: their completions are redirected here (they touch neither the
// caller's buffer nor the link), and the lot is freed when the last of them
// has completed (bytesInFlight: the sum of their lengths still due) or when
// handle is closed.
void strandTransfers(libusb_device_handle* handle, const std::vector<libusb_transfer*>& transfers,
                     const std::vector<unsigned char*>& buffers, int64_t bytesInFlight);

// handle has just been closed: the transfers stranded on it will never
// complete and are freed now.
void freeStrandedTransfersOf(libusb_device_handle* handle);

// Transfers held here, in every stranded group of the process.
size_t strandedTransferCount();

}  // namespace usblink
