// The emulated FX3: umockdev's testbed, the device's sysfs entry and the
// thread that runs the ioctl handler (usbfsioctls.cpp).
#include "emulatedcamera.h"

#include <umockdev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "usbfsstate.h"

namespace sim::usbfs {

namespace {

constexpr const char* kDevNode = "/dev/bus/usb/001/001";

// Device and configuration descriptors as the kernel shows them in sysfs.
// A failing packet-size knob leaves its endpoint out of the descriptor, so
// that libusb does not find it (LIBUSB_ERROR_NOT_FOUND).
std::vector<uint8_t> descriptors(const SimConfig& config)
{
    const bool superSpeed = config.inMaxPacket > 512;
    const uint16_t in = static_cast<uint16_t>(config.inMaxPacket);
    const uint16_t out = static_cast<uint16_t>(config.outMaxPacket);
    std::vector<std::vector<uint8_t>> endpoints;
    if (!config.maxPacketOutError)
        endpoints.push_back({7, 5, 0x01, 2, uint8_t(out & 0xFF), uint8_t(out >> 8), 0});
    if (!config.maxPacketInError)
        endpoints.push_back({7, 5, 0x81, 2, uint8_t(in & 0xFF), uint8_t(in >> 8), 0});
    const uint8_t total = uint8_t(9 + 9 + 7 * endpoints.size());
    std::vector<uint8_t> d = {
        // device: USB 2.1 or 3.0, vendor class, 04B4:00F1, one configuration
        18, 1, 0x10, uint8_t(superSpeed ? 0x03 : 0x02), 0, 0, 0, uint8_t(superSpeed ? 9 : 64),
        0xB4, 0x04, 0xF1, 0x00, 0x00, 0x01, 0, 0, 0, 1,
        // configuration 1: one interface
        9, 2, total, 0, 1, 1, 0, 0x80, 50,
        // interface 0: its bulk endpoints
        9, 4, 0, 0, uint8_t(endpoints.size()), 0xFF, 0, 0, 0,
    };
    for (const std::vector<uint8_t>& e : endpoints)
        d.insert(d.end(), e.begin(), e.end());
    return d;
}

std::string record(const SimConfig& config)
{
    std::string r = "P: /devices/usb1\nN: bus/usb/001/001\n"
                    "E: DEVNAME=/dev/bus/usb/001/001\nE: DEVTYPE=usb_device\n"
                    "E: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=001\n"
                    "A: idVendor=04b4\nA: idProduct=00f1\nA: dev=189:0\nH: descriptors=";
    char hex[3];
    for (uint8_t b : descriptors(config)) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        r += hex;
    }
    return r + "\n";
}

void fail(const char* what, GError* error)
{
    std::fprintf(stderr, "emulated camera: %s: %s\n", what, error ? error->message : "failed");
    if (error)
        g_error_free(error);
    std::abort();
}

}  // namespace

EmulatedCamera::EmulatedCamera(const SimConfig& config) : state(std::make_unique<State>())
{
    sim::reset(config);
    State& s = *state;

    // The handler serves its clients in the main context that is the
    // thread's default when it is attached: the handler thread's own.
    s.context = g_main_context_new();
    g_main_context_push_thread_default(s.context);
    s.testbed = umockdev_testbed_new();
    s.handler = umockdev_ioctl_base_new();
    g_signal_connect(s.handler, "handle-ioctl", G_CALLBACK(handleIoctl), &s);
    // Attached before the device is added, so that the device node is the
    // handler's from the start.
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(s.testbed, kDevNode, s.handler, &error))
        fail("attach", error);
    g_main_context_pop_thread_default(s.context);

    s.running = true;
    s.thread = std::thread([&s] {
        while (s.running)
            g_main_context_iteration(s.context, TRUE);
    });
    if (!config.devicePresent)
        return;     // an empty bus
    plugIn(s, config);
}

void EmulatedCamera::plugIn(State& s, const SimConfig& config)
{
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(s.testbed, record(config).c_str(), &error))
        fail("add device", error);
    s.sysPath = "/sys/devices/usb1";
    s.plugged = true;
    // libusb reads these as the kernel writes them, ending in a newline.
    const std::string speed = config.inMaxPacket > 512 ? "5000\n" : "480\n";
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"busnum", "1\n"},
                                      {"devnum", "1\n"}, {"speed", speed},
                                      {"bConfigurationValue", "1\n"}})
        umockdev_testbed_set_attribute(s.testbed, s.sysPath.c_str(), name, value.c_str());
}

EmulatedCamera::~EmulatedCamera()
{
    State& s = *state;
    s.running = false;
    g_main_context_wakeup(s.context);
    s.thread.join();
    dropUrbs(s);
    umockdev_testbed_detach_ioctl(s.testbed, kDevNode, nullptr);
    g_object_unref(s.handler);
    g_object_unref(s.testbed);
    g_main_context_unref(s.context);
}

bool EmulatedCamera::available()
{
    // umockdev's own test, which looks whether /sys is the testbed's, so
    // it needs a testbed to exist; it keeps its first answer for the
    // process, so it is asked once, with a testbed of its own.
    static const bool inMockEnvironment = [] {
        UMockdevTestbed* testbed = umockdev_testbed_new();
        const bool answer = umockdev_in_mock_environment();
        g_object_unref(testbed);
        return answer;
    }();
    return inMockEnvironment;
}

void EmulatedCamera::unplug()
{
    State& s = *state;
    bool plugged;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        disconnect(s);
        plugged = s.plugged;
        s.plugged = false;
    }
    if (plugged)
        umockdev_testbed_remove_device(s.testbed, s.sysPath.c_str());
}

void EmulatedCamera::unplugAtSubmission(int64_t k)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->unplugAtSubmission = k;
}

void EmulatedCamera::replug()
{
    unplug();   // whatever is left of the old device goes first
    State& s = *state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.unplugged = false;
        s.unplugAtSubmission = 0;
        s.claimed = false;
    }
    // A fresh device: the board behind it starts from its reset state.
    const SimConfig config = board().config();
    sim::reset(config);
    plugIn(s, config);
}

UsbfsStats EmulatedCamera::stats() const
{
    dropUrbsOfClosedDescriptors(*state);
    std::lock_guard<std::mutex> lock(state->mutex);
    UsbfsStats now = state->stats;
    now.inFlight = static_cast<int>(state->urbs.size());
    return now;
}

}  // namespace sim::usbfs
