// What the host's libusb makes of a failing device call on Linux. A fault
// knob names the failure as a libusb code; the kernel reports it as an
// errno, and libusb's Linux backend maps that back, which gives the knob's
// code only where the backend has a mapping to it (a failed kernel-driver
// query is always "other", a reset of a vanished device "not found"). The
// emulated usbfs device fails its ioctls with errnoFor(); the simulator's
// own libusb layer returns resultOnLinux(), so both give a caller what the
// real libusb gives.
#pragma once

namespace sim {

enum class UsbCall { Reset, KernelQuery, SetConfiguration, Claim, Release, Submit };

// The errno with which the kernel call behind `call` fails for a knob's
// libusb code: one that libusb maps back to that code where there is one,
// else the errno that code usually stands for.
int errnoFor(UsbCall call, int libusbCode);

// libusb's result for that errno from this call (0 stays 0).
int resultOnLinux(UsbCall call, int libusbCode);

}  // namespace sim
