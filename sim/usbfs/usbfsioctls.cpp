// The usbfs calls libusb makes on the emulated FX3, served from the board:
// interface and configuration calls answer from the board's device knobs,
// URBs move through serveTransfer as the simulator's own libusb layer moves
// its transfers, served as soon as they are submitted (as the bus carries
// them while the host does other things), and a URB is handed back once the
// board has served it or the caller has discarded it (on a timeout or a
// cancellation).
#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "board.h"
#include "hostresults.h"
#include "usbfsstate.h"

namespace sim::usbfs {

namespace {

constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION
                                   | USBDEVFS_CAP_NO_PACKET_SIZE_LIM
                                   | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

struct Call {
    EmulatedCamera::State& s;
    UMockdevIoctlClient* client;

    void succeed(long result = 0) { umockdev_ioctl_client_complete(client, result, 0); }
    void fail(int error) { umockdev_ioctl_client_complete(client, -1, error); }
    // The caller's object the ioctl argument points to, copied here; written
    // back when the call completes. Null when the caller's memory cannot be
    // read.
    UMockdevIoctlData* argument(size_t size)
    {
        return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, nullptr);
    }
    // The argument itself, for calls that pass a number or an address.
    unsigned long value()
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        unsigned long v = 0;
        std::memcpy(&v, arg->data, std::min(sizeof v, static_cast<size_t>(arg->data_len)));
        return v;
    }
};

// Calls whose argument starts with an int (an interface or configuration
// number): reads it from the caller's object of argumentSize bytes.
bool intArgument(Call& c, int& out, size_t argumentSize = sizeof(int))
{
    UMockdevIoctlData* data = c.argument(argumentSize);
    if (!data) {
        c.fail(EFAULT);
        return false;
    }
    std::memcpy(&out, data->data, sizeof out);
    g_object_unref(data);
    return true;
}

bool failedByKnob(Call& c, UsbCall call, int knob)
{
    if (!knob)
        return false;
    c.fail(errnoFor(call, knob));
    return true;
}

int urbStatus(BusStatus status)
{
    switch (status) {
    case BusStatus::Completed: return 0;
    case BusStatus::Stall: return -EPIPE;
    case BusStatus::Overflow: return -EOVERFLOW;
    case BusStatus::NoDevice: return -ESHUTDOWN;
    case BusStatus::Waiting:
    case BusStatus::Error: break;
    }
    return -EPROTO;
}

void release(Urb& u)
{
    if (u.client)
        g_object_unref(u.client);
    if (u.buffer)
        g_object_unref(u.buffer);
    g_object_unref(u.urb);
}

void serve(EmulatedCamera::State& s);

void submitUrb(Call& c)
{
    EmulatedCamera::State& s = c.s;
    Board& b = board();
    const SimConfig& config = b.config();
    ++s.stats.submitted;
    if (config.submitFailAt > 0 && s.stats.submitted == config.submitFailAt) {
        c.fail(errnoFor(UsbCall::Submit, config.submitError));
        return;
    }
    if (config.lostDevice) {
        c.fail(ENODEV);     // the device is gone for its transfers
        return;
    }
    UMockdevIoctlData* urbData = c.argument(sizeof(usbdevfs_urb));
    if (!urbData) {
        c.fail(EFAULT);
        return;
    }
    const auto* urb = reinterpret_cast<const usbdevfs_urb*>(urbData->data);
    Urb u;
    u.urb = urbData;
    u.client = static_cast<UMockdevIoctlClient*>(g_object_ref(c.client));
    u.clientAddress = urbData->client_addr;
    u.endpoint = urb->endpoint;
    const bool control = urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0;
    const bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK
                      && (urb->endpoint == 0x01 || urb->endpoint == 0x81);
    if ((!control && !bulk) || urb->buffer_length < 0 || (control && urb->buffer_length < 8)) {
        g_object_unref(urbData);
        c.fail(EINVAL);
        return;
    }
    if (urb->buffer_length > 0) {
        u.buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                               static_cast<size_t>(urb->buffer_length), nullptr);
        if (!u.buffer) {
            g_object_unref(urbData);
            c.fail(EFAULT);
            return;
        }
        u.bus.buffer = u.buffer->data;
    }
    u.bus.kind = control ? BusKind::Control : (urb->endpoint & 0x80) ? BusKind::BulkIn
                                                                     : BusKind::BulkOut;
    u.bus.length = urb->buffer_length;
    s.urbs.push_back(u);
    s.stats.maxInFlight = std::max(s.stats.maxInFlight, static_cast<int>(s.urbs.size()));
    c.succeed();
    serve(s);
    if (s.unplugAtSubmission > 0 && s.stats.submitted == s.unplugAtSubmission)
        disconnect(s);
}

void finish(EmulatedCamera::State& s, Urb& u, int status)
{
    u.status = status;
    u.doneOrder = ++s.finished;
}

// Lets the board serve what it can, as the bus does while the host waits:
// the oldest unfinished URB of each endpoint, and the next one as soon as
// that one has finished.
void serve(EmulatedCamera::State& s)
{
    // A device lost for its transfers ends the URBs still waiting as the
    // kernel ends them when a device goes.
    if (board().config().lostDevice) {
        for (Urb& u : s.urbs)
            if (!u.doneOrder)
                finish(s, u, -ESHUTDOWN);
        return;
    }
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < s.urbs.size(); ++i) {
            Urb& u = s.urbs[i];
            if (u.doneOrder)
                continue;
            bool head = true;
            for (size_t k = 0; k < i; ++k)
                head = head && (s.urbs[k].endpoint != u.endpoint || s.urbs[k].doneOrder);
            if (!head)
                continue;
            const BusStatus served = serveTransfer(u.bus, board());
            if (served != BusStatus::Waiting) {
                finish(s, u, urbStatus(served));
                progress = true;
            }
        }
    }
}

// The fault knob of libusb's event handling: on Linux, libusb's event
// handling fails when reaping fails (with LIBUSB_ERROR_IO, whatever the
// errno), so the reaps it counts fail.
bool reapFailsByKnob(EmulatedCamera::State& s)
{
    const SimConfig& config = board().config();
    ++s.reaps;
    return config.eventsFailAt > 0
           && (s.reaps == config.eventsFailAt
               || (config.eventsKeepFailing && s.reaps > config.eventsFailAt));
}

void reapUrb(Call& c)
{
    EmulatedCamera::State& s = c.s;
    if (!s.unplugged && reapFailsByKnob(s)) {
        c.fail(EIO);
        return;
    }
    if (!s.unplugged)
        serve(s);
    // Finished URBs of the caller's descriptor are handed back in the order
    // they finished.
    size_t next = s.urbs.size();
    for (size_t i = 0; i < s.urbs.size(); ++i)
        if (s.urbs[i].doneOrder && s.urbs[i].client == c.client
            && (next == s.urbs.size() || s.urbs[i].doneOrder < s.urbs[next].doneOrder))
            next = i;
    if (next == s.urbs.size()) {
        // After a disconnect the kernel hands back what finished, then
        // answers that the device is gone.
        c.fail(s.unplugged ? ENODEV : EAGAIN);
        return;
    }
    UMockdevIoctlData* slot = c.argument(sizeof(void*));
    if (!slot) {
        c.fail(EFAULT);
        return;
    }
    Urb u = s.urbs[next];
    s.urbs.erase(s.urbs.begin() + static_cast<long>(next));
    auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    urb->status = u.status;
    urb->actual_length = u.bus.done;
    umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
    ++s.stats.reaped;
    c.succeed();
    g_object_unref(slot);
    release(u);
}

void discardUrb(Call& c)
{
    const unsigned long address = c.value();
    for (Urb& u : c.s.urbs) {
        if (u.client == c.client && u.clientAddress == address && !u.doneOrder) {
            finish(c.s, u, -ENOENT);
            ++c.s.stats.discarded;
            c.succeed();
            return;
        }
    }
    c.fail(EINVAL);     // finished already, or never submitted
}

void claimInterface(Call& c, size_t argumentSize)
{
    ++c.s.stats.claims;
    int interface = 0;
    if (!intArgument(c, interface, argumentSize)
        || failedByKnob(c, UsbCall::Claim, board().config().claimError))
        return;
    if (interface != 0) {
        c.fail(ENOENT);
        return;
    }
    c.s.claimed = true;
    c.succeed();
}

void releaseInterface(Call& c)
{
    int interface = 0;
    if (!intArgument(c, interface) || failedByKnob(c, UsbCall::Release, board().config().releaseError))
        return;
    if (interface != 0 || !c.s.claimed) {
        c.fail(EINVAL);
        return;
    }
    c.s.claimed = false;
    c.succeed();
}

void setConfiguration(Call& c)
{
    int configuration = 0;
    if (!intArgument(c, configuration)
        || failedByKnob(c, UsbCall::SetConfiguration, board().config().setConfigError))
        return;
    if (configuration != 1 && configuration != -1) {
        c.fail(EINVAL);
        return;
    }
    // libusb reads the active configuration back from sysfs.
    umockdev_testbed_set_attribute(c.s.testbed, c.s.sysPath.c_str(), "bConfigurationValue",
                                   configuration == 1 ? "1\n" : "\n");
    c.succeed();
}

void getDriver(Call& c)
{
    UMockdevIoctlData* data = c.argument(sizeof(usbdevfs_getdriver));
    if (!data) {
        c.fail(EFAULT);
        return;
    }
    const SimConfig& config = board().config();
    if (failedByKnob(c, UsbCall::KernelQuery, config.kernelQueryError)) {
        g_object_unref(data);
        return;
    }
    if (!config.kernelDriverActive) {
        g_object_unref(data);
        c.fail(ENODATA);    // no driver bound
        return;
    }
    auto* driver = reinterpret_cast<usbdevfs_getdriver*>(data->data);
    std::strncpy(driver->driver, "cdc_acm", sizeof driver->driver);
    c.succeed();
    g_object_unref(data);
}

void capabilities(Call& c)
{
    UMockdevIoctlData* data = c.argument(sizeof(uint32_t));
    if (!data) {
        c.fail(EFAULT);
        return;
    }
    std::memcpy(data->data, &kCapabilities, sizeof kCapabilities);
    c.succeed();
    g_object_unref(data);
}

}  // namespace

gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    auto& s = *static_cast<EmulatedCamera::State*>(user);
    dropUrbsOfClosedDescriptors(s);
    std::lock_guard<std::mutex> lock(s.mutex);
    Call c{s, client};
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    // A disconnected device answers only the reaps of what finished before.
    if (s.unplugged && request != USBDEVFS_REAPURBNDELAY) {
        c.fail(ENODEV);
        return TRUE;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: capabilities(c); break;
    case USBDEVFS_GETDRIVER: getDriver(c); break;
    case USBDEVFS_RESET:
        ++s.stats.resets;
        if (!failedByKnob(c, UsbCall::Reset, board().config().resetDeviceError))
            c.succeed();
        break;
    case USBDEVFS_SETCONFIGURATION: setConfiguration(c); break;
    case USBDEVFS_CLAIMINTERFACE: claimInterface(c, sizeof(unsigned int)); break;
    case USBDEVFS_DISCONNECT_CLAIM: claimInterface(c, sizeof(usbdevfs_disconnect_claim)); break;
    case USBDEVFS_RELEASEINTERFACE: releaseInterface(c); break;
    case USBDEVFS_CLEAR_HALT: c.succeed(); break;
    case USBDEVFS_SUBMITURB: submitUrb(c); break;
    case USBDEVFS_REAPURBNDELAY: reapUrb(c); break;
    case USBDEVFS_DISCARDURB: discardUrb(c); break;
    default: c.fail(ENOTTY); break;
    }
    return TRUE;
}

void dropUrbsOfClosedDescriptors(EmulatedCamera::State& s)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    for (size_t i = s.urbs.size(); i-- > 0;) {
        if (!umockdev_ioctl_client_get_connected(s.urbs[i].client)) {
            release(s.urbs[i]);
            s.urbs.erase(s.urbs.begin() + static_cast<long>(i));
        }
    }
}

void disconnect(EmulatedCamera::State& s)
{
    s.unplugged = true;
    for (Urb& u : s.urbs)
        if (!u.doneOrder)
            finish(s, u, -ESHUTDOWN);
}

void dropUrbs(EmulatedCamera::State& s)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Urb& u : s.urbs)
        release(u);
    s.urbs.clear();
}

}  // namespace sim::usbfs
