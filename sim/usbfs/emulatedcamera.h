// The simulated board behind an emulated usbfs device, so that the machine's
// real libusb drives it: umockdev's testbed shows the FX3 (04B4:00F1, one
// configuration, interface 0 with bulk endpoints 0x01 OUT and 0x81 IN) in
// its sysfs and /dev, and an ioctl handler serves the usbfs calls libusb
// makes on it (claims, resets, URBs) from the board model.
//
// The process must run with umockdev's preload library (LD_PRELOAD), which
// routes /sys, /dev and the device's ioctls into the testbed; available()
// tells whether it does. The handler runs in a thread of its own while the
// object lives; the board is reached only from there while a caller is in
// libusb, and from the caller's thread between its calls.
#pragma once

#include <cstdint>
#include <memory>

#include "board.h"

namespace sim::usbfs {

// What the handler has served since the camera was built.
struct UsbfsStats {
    int64_t submitted = 0;          // URBs submitted
    int64_t reaped = 0;             // URBs handed back
    int64_t discarded = 0;          // DISCARDURB calls that found their URB
    int inFlight = 0;               // URBs submitted and not yet reaped, now
    int maxInFlight = 0;            // the most at once
    int64_t resets = 0;             // USBDEVFS_RESET
    int64_t claims = 0;             // CLAIMINTERFACE and DISCONNECT_CLAIM
};

class EmulatedCamera {
public:
    // Resets the board with config (sim::reset) and plugs the FX3 in, with
    // config.inMaxPacket (512: high speed, 1024: super speed) and the
    // device-call knobs of config; the clock and latency knobs do not apply
    // (time is the real libusb's). Without config.devicePresent the bus
    // stays empty.
    explicit EmulatedCamera(const SimConfig& config = SimConfig());
    ~EmulatedCamera();

    EmulatedCamera(const EmulatedCamera&) = delete;
    EmulatedCamera& operator=(const EmulatedCamera&) = delete;

    // Whether this process runs inside umockdev's environment (its preload
    // library), as umockdev itself tells.
    static bool available();

    // The cable is pulled, as the kernel sees it: URBs still waiting finish
    // with -ESHUTDOWN and can still be reaped (then reaps fail with ENODEV),
    // every other ioctl on the device fails with ENODEV, and the device
    // leaves sysfs.
    void unplug();
    // The cable goes right after the k-th URB since the camera was built
    // has been taken (it is then waiting or served): a device lost in the
    // middle of a transfer operation. Its sysfs entry goes with unplug().
    void unplugAtSubmission(int64_t k);
    // The device is plugged in again (a new device on the bus), with the
    // board's current knobs.
    void replug();

    UsbfsStats stats() const;

    struct State;

private:
    static void plugIn(State& s, const SimConfig& config);

    std::unique_ptr<State> state;
};

}  // namespace sim::usbfs
