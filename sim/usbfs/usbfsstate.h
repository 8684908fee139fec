// The emulated FX3's state, shared by the testbed side (emulatedcamera.cpp)
// and the ioctl handler (usbfsioctls.cpp).
#pragma once

#include <umockdev.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bustransfer.h"
#include "emulatedcamera.h"

namespace sim::usbfs {

// A submitted URB: the handler's copies of the caller's struct and buffer,
// which umockdev writes back when the URB is reaped.
struct Urb {
    UMockdevIoctlData* urb = nullptr;       // struct usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;    // its data, null when empty
    UMockdevIoctlClient* client = nullptr;  // the descriptor that submitted it (a reference)
    unsigned long clientAddress = 0;        // where the caller keeps the URB
    unsigned char endpoint = 0;
    BusTransfer bus;
    uint64_t doneOrder = 0;                 // 0 while in flight, else when it finished
    int status = 0;                         // the URB's status once finished
};

struct EmulatedCamera::State {
    GMainContext* context = nullptr;
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    std::string sysPath;
    std::thread thread;
    std::atomic<bool> running{false};

    std::mutex mutex;                       // the members below
    std::vector<Urb> urbs;                  // in submission order
    uint64_t finished = 0;                  // URBs finished so far
    int64_t reaps = 0;                      // REAPURBNDELAY calls so far
    int64_t unplugAtSubmission = 0;         // the cable goes with this URB (0: never)
    bool unplugged = false;
    bool claimed = false;
    bool plugged = false;
    UsbfsStats stats;
};

// The "handle-ioctl" signal of the handler; user data is the State.
gboolean handleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer user);
// Lets go of the URBs still in flight.
void dropUrbs(EmulatedCamera::State& s);
// URBs of descriptors that have been closed go, as the kernel kills them
// when their file is released.
void dropUrbsOfClosedDescriptors(EmulatedCamera::State& s);
// The cable is pulled (s.mutex held): the URBs still waiting finish with
// the status the kernel gives them, and can still be reaped.
void disconnect(EmulatedCamera::State& s);

}  // namespace sim::usbfs
