// The simulator's side of libusb: the structs the system libusb.h leaves
// opaque, and the layer state the libusb_*.cpp files share. Everything here
// runs in the caller's thread; like the programs it serves, the layer is
// used from one thread only.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

// The bus carries one device, the FX3 bridge of the camera board.
struct libusb_device {
    libusb_context* ctx = nullptr;
};

struct libusb_context {
    int refs = 0;               // libusb_init calls not yet matched by libusb_exit
    libusb_device fx3;          // lives as long as the context
};

struct libusb_device_handle {
    libusb_device* dev = nullptr;
    uint64_t id = 0;            // never reused, so a new handle at the address
                                // of a closed one cannot inherit its transfers
    bool claimed = false;       // interface 0
};

namespace sim::usb {

constexpr uint16_t kVendorId = 0x04B4;
constexpr uint16_t kProductId = 0x00F1;
constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;

// A submitted transfer and how far it has come.
struct InFlight {
    libusb_transfer* transfer = nullptr;
    libusb_context* ctx = nullptr;  // kept here: the handle may be closed first
    uint64_t handleId = 0;
    unsigned char endpoint = 0;
    uint64_t seq = 0;               // submission order
    int64_t deadlineMs = -1;        // -1: no timeout
    int64_t readyMs = 0;            // no completion before (transfer latency)
    int done = 0;                   // bytes moved so far
    bool cancelled = false;
};

struct Layer {
    libusb_context defaultContext;
    std::vector<libusb_context*> contexts;          // the other live contexts
    std::unordered_set<libusb_device_handle*> handles;
    std::unordered_set<libusb_transfer*> transfers; // allocated, not freed
    std::vector<InFlight> inFlight;                 // in submission order
    uint64_t nextSeq = 1;
    uint64_t nextHandleId = 1;
};

Layer& layer();

// The context a call means: null is the default one. Null for a pointer
// that is no live context.
libusb_context* resolveContext(libusb_context* ctx);
bool isLiveHandle(const libusb_device_handle* handle);
// libusb dereferences the handle it is given: a null or closed one crashes
// there. Here such a call stops the process with a line naming the call, so
// a test fails where a real program would crash, instead of passing on a
// polite error code.
void requireOpenHandle(const libusb_device_handle* handle, const char* call);
// The context of a live handle.
libusb_context* contextOf(const libusb_device_handle* handle);

// Index into layer().inFlight, or -1.
long findInFlight(const libusb_transfer* transfer);
// Takes a transfer out of flight (keeps the in-flight gauges right).
InFlight takeInFlight(size_t index);
void addInFlight(const InFlight& f);

// As libusb_close does: every in-flight transfer of a handle leaves flight
// without a callback and loses its device handle; it will never complete,
// and freeing it is up to its owner.
void dropTransfersOf(uint64_t handleId);
// Ends a context: its transfers leave flight without callbacks, its handles
// are freed.
void shutdownContext(libusb_context* ctx);

// Event handling: completes what can complete, waiting up to timeoutMs on
// the board's clock for something to do. The public libusb_handle_events*
// functions count the call and apply the fault knob before coming here.
int handleEvents(libusb_context* ctx, int64_t timeoutMs, int* completed);

// How an in-flight transfer moves against the board. Returns true when it
// can complete now, with its status in status. head: the transfer is the
// oldest in flight on its endpoint, so it is the one the board serves.
bool progress(InFlight& f, bool head, int64_t nowMs, libusb_transfer_status& status);

}  // namespace sim::usb
