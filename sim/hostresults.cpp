// Failure codes as they travel through the kernel and back (hostresults.h).
#include "hostresults.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "errorcodes.h"

namespace sim {

namespace {

// The errno/code pairs libusb's Linux backend maps for one call, and the code it gives for any
// other errno; within each table below every errno and every code appears once, so lookups in
// either direction are unambiguous.
struct Mapping {
    std::vector<std::pair<int, int>> known;     // errno -> libusb code
    int otherwise;
};

// libusb 1.0's Linux backend, call by call.
const Mapping& mappingOf(UsbCall call)
{
    static const Mapping reset{{{ENODEV, ErrorNotFound}}, ErrorOther};
    static const Mapping noDeviceOrOther{{{ENODEV, ErrorNoDevice}}, ErrorOther};
    static const Mapping setConfiguration{
        {{EINVAL, ErrorNotFound}, {EBUSY, ErrorBusy}, {ENODEV, ErrorNoDevice}}, ErrorOther};
    static const Mapping claim{
        {{ENOENT, ErrorNotFound}, {EBUSY, ErrorBusy}, {ENODEV, ErrorNoDevice}}, ErrorOther};
    // Submission is the only call whose unmapped errnos become ErrorIo; every other table falls
    // back to ErrorOther.
    static const Mapping submit{{{ENODEV, ErrorNoDevice}, {ENOMEM, ErrorNoMem}}, ErrorIo};
    switch (call) {
    case UsbCall::Reset: return reset;
    case UsbCall::KernelQuery:
    case UsbCall::Release: return noDeviceOrOther;
    case UsbCall::SetConfiguration: return setConfiguration;
    case UsbCall::Claim: return claim;
    case UsbCall::Submit: break;
    }
    // Submit breaks out of the switch to reach this return, and so does any value outside the
    // enum.
    return submit;
}

int usualErrno(int libusbCode)
{
    switch (libusbCode) {
    case ErrorInvalidParam: return EINVAL;
    case ErrorAccess: return EACCES;
    case ErrorNoDevice: return ENODEV;
    case ErrorNotFound: return ENOENT;
    case ErrorBusy: return EBUSY;
    case ErrorTimeout: return ETIMEDOUT;
    case ErrorOverflow: return EOVERFLOW;
    case ErrorPipe: return EPIPE;
    case ErrorInterrupted: return EINTR;
    case ErrorNoMem: return ENOMEM;
    case ErrorNotSupported: return ENOSYS;
    default: return EIO;
    }
}

}  // namespace

int errnoFor(UsbCall call, int libusbCode)
{
    // A knob code the backend maps gets its own errno back: errnoFor(Claim, ErrorBusy) gives
    // EBUSY. errnoFor(Reset, ErrorNoDevice) finds no pair with that code and falls to usualErrno,
    // giving ENODEV.
    for (const auto& [e, code] : mappingOf(call).known)
        if (code == libusbCode)
            return e;
    return usualErrno(libusbCode);
}

int resultOnLinux(UsbCall call, int libusbCode)
{
    // Without this, 0 would reach usualErrno, become EIO and come back as the table's fallback
    // failure.
    if (libusbCode == Success)
        return Success;
    const Mapping& m = mappingOf(call);
    const int e = errnoFor(call, libusbCode);
    // resultOnLinux(Reset, ErrorNoDevice) gives ENODEV, which the reset table maps to
    // ErrorNotFound. resultOnLinux(Submit, ErrorTimeout) gives ETIMEDOUT, which is unmapped, so
    // the result is ErrorIo.
    for (const auto& [known, code] : m.known)
        if (known == e)
            return code;
    return m.otherwise;
}

}  // namespace sim
