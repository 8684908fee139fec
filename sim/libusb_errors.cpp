// libusb's names and texts of its result codes.
#include <libusb.h>

#include "errorcodes.h"

// The board model answers with plain numbers; they must be libusb's.
static_assert(sim::ErrorIo == LIBUSB_ERROR_IO, "libusb code");
// If any value differs, compilation stops here rather than at run time. The sim codes can then
// pass to callers of the libusb API unconverted.
static_assert(sim::ErrorInvalidParam == LIBUSB_ERROR_INVALID_PARAM, "libusb code");
static_assert(sim::ErrorAccess == LIBUSB_ERROR_ACCESS, "libusb code");
static_assert(sim::ErrorNoDevice == LIBUSB_ERROR_NO_DEVICE, "libusb code");
static_assert(sim::ErrorNotFound == LIBUSB_ERROR_NOT_FOUND, "libusb code");
static_assert(sim::ErrorBusy == LIBUSB_ERROR_BUSY, "libusb code");
static_assert(sim::ErrorTimeout == LIBUSB_ERROR_TIMEOUT, "libusb code");
static_assert(sim::ErrorOverflow == LIBUSB_ERROR_OVERFLOW, "libusb code");
static_assert(sim::ErrorPipe == LIBUSB_ERROR_PIPE, "libusb code");
static_assert(sim::ErrorInterrupted == LIBUSB_ERROR_INTERRUPTED, "libusb code");
static_assert(sim::ErrorNoMem == LIBUSB_ERROR_NO_MEM, "libusb code");
static_assert(sim::ErrorNotSupported == LIBUSB_ERROR_NOT_SUPPORTED, "libusb code");
// ErrorOther is the fallback that resultOnLinux gives for most calls, so it is checked along with
// the codes the tables name.
static_assert(sim::ErrorOther == LIBUSB_ERROR_OTHER, "libusb code");

extern "C" {

// The code goes unchanged to the simulator's tables, which the asserts above keep in step with
// libusb's numbering.
const char* LIBUSB_CALL libusb_error_name(int errcode)
{
    return sim::errorName(errcode);
}

const char* LIBUSB_CALL libusb_strerror(int errcode)
{
    return sim::errorText(errcode);
}

}  // extern "C"
