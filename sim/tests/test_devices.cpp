// Opening the simulated FX3 through libusb: contexts, the open steps and
// their fault knobs, interfaces, endpoints and control requests.
#include <gtest/gtest.h>
#include <libusb.h>

#include <functional>

#include "board.h"
#include "simtest.h"

using sim::SimConfig;
using simtest::SimDevice;

namespace {

// Opens by vendor id 0x04B4 and product id 0x00F1, the pair the simulated board answers to; a null
// ctx means the default context.
libusb_device_handle* openFx3(libusb_context* ctx = nullptr)
{
    return libusb_open_device_with_vid_pid(ctx, 0x04B4, 0x00F1);
}

}  // namespace

TEST(Devices, OnlyThePresentFx3Opens)
{
    sim::reset();
    // With no libusb_init yet there is no context to find the device in, so the open fails;
    // devicePresent set false later hides it the same way.
    EXPECT_EQ(openFx3(), nullptr);      // before libusb_init
    ASSERT_EQ(libusb_init(nullptr), 0);
    EXPECT_EQ(libusb_open_device_with_vid_pid(nullptr, 0x04B4, 0x00F0), nullptr);
    EXPECT_EQ(libusb_open_device_with_vid_pid(nullptr, 0x04B5, 0x00F1), nullptr);
    libusb_device_handle* h = openFx3();
    ASSERT_NE(h, nullptr);
    libusb_close(h);

    sim::board().config().devicePresent = false;
    EXPECT_EQ(openFx3(), nullptr);
    libusb_exit(nullptr);
}

// The default context counts its inits: two inits need two exits, and only after the second exit
// does an open fail.
TEST(Devices, DefaultContextCountsItsInits)
{
    sim::reset();
    ASSERT_EQ(libusb_init(nullptr), 0);
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_exit(nullptr);
    libusb_device_handle* h = openFx3();
    EXPECT_NE(h, nullptr);              // one init still holds the context
    libusb_close(h);
    libusb_exit(nullptr);
    EXPECT_EQ(openFx3(), nullptr);
    libusb_exit(nullptr);               // one too many: harmless
}

TEST(Devices, OwnContextsAreSeparate)
{
    sim::reset();
    libusb_context* a = nullptr;
    libusb_context* b = nullptr;
    ASSERT_EQ(libusb_init(&a), 0);
    ASSERT_EQ(libusb_init(&b), 0);
    ASSERT_NE(a, b);
    libusb_device_handle* h = openFx3(a);
    ASSERT_NE(h, nullptr);

    // A transfer of context a completes only under a's event handling.
    int completed = 0;
    std::vector<uint8_t> buf(512);
    libusb_transfer* t = libusb_alloc_transfer(0);
    // The callback flags completion through user_data; with no answer queued, the IN read ends by
    // its 100 ms timeout, as the status check expects.
    libusb_fill_bulk_transfer(t, h, 0x81, buf.data(), 512,
                              [](libusb_transfer* x) { *static_cast<int*>(x->user_data) = 1; },
                              &completed, 100);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    // Handling events on b leaves the transfer pending, showing completion belongs to the context
    // the handle was opened under.
    EXPECT_EQ(libusb_handle_events_completed(b, nullptr), 0);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(libusb_handle_events_completed(a, nullptr), 0);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(t->status, LIBUSB_TRANSFER_TIMED_OUT);

    libusb_free_transfer(t);
    libusb_close(h);
    libusb_exit(a);
    libusb_exit(b);
}

TEST(Devices, EachOpenStepFailsWithItsKnob)
{
    struct Step {
        const char* name;
        // knob points to an int member of SimConfig, so one loop can set any step's fault field
        // through c.*s.knob.
        int SimConfig::*knob;
        int code;
        std::function<int(libusb_device_handle*)> call;
    };
    const Step steps[] = {
        {"reset", &SimConfig::resetDeviceError, LIBUSB_ERROR_NOT_FOUND,
         [](libusb_device_handle* h) { return libusb_reset_device(h); }},
        {"kernel query", &SimConfig::kernelQueryError, LIBUSB_ERROR_OTHER,
         [](libusb_device_handle* h) { return libusb_kernel_driver_active(h, 1); }},
        {"configuration", &SimConfig::setConfigError, LIBUSB_ERROR_BUSY,
         [](libusb_device_handle* h) { return libusb_set_configuration(h, 1); }},
        {"claim", &SimConfig::claimError, LIBUSB_ERROR_BUSY,
         [](libusb_device_handle* h) { return libusb_claim_interface(h, 0); }},
        {"IN packet size", &SimConfig::maxPacketInError, LIBUSB_ERROR_NOT_FOUND,
         [](libusb_device_handle* h) { return libusb_get_max_packet_size(libusb_get_device(h), 0x81); }},
        {"OUT packet size", &SimConfig::maxPacketOutError, LIBUSB_ERROR_OTHER,
         [](libusb_device_handle* h) { return libusb_get_max_packet_size(libusb_get_device(h), 0x01); }},
        {"release", &SimConfig::releaseError, LIBUSB_ERROR_NO_DEVICE,
         [](libusb_device_handle* h) {
             // Release needs a claimed interface, so the step claims first; otherwise the healthy
             // run would get LIBUSB_ERROR_NOT_FOUND, as the fixture test shows for an unclaimed
             // release.
             libusb_claim_interface(h, 0);
             return libusb_release_interface(h, 0);
         }},
    };
    // Each step runs healthy and then failing, each on a freshly reset board and context, so one
    // step's knob never reaches another; the healthy check is rc >= 0 because the packet-size
    // calls return a size, not 0.
    for (const Step& s : steps) {
        for (bool failing : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (failing ? " failing" : " healthy"));
            SimConfig c;
            if (failing)
                c.*s.knob = s.code;
            sim::reset(c);
            ASSERT_EQ(libusb_init(nullptr), 0);
            libusb_device_handle* h = openFx3();
            ASSERT_NE(h, nullptr);
            const int rc = s.call(h);
            if (failing)
                EXPECT_EQ(rc, s.code);
            else
                EXPECT_GE(rc, 0);
            libusb_close(h);
            libusb_exit(nullptr);
        }
    }
}

TEST(Devices, InitFailsWithItsKnob)
{
    SimConfig c;
    c.initError = LIBUSB_ERROR_NO_MEM;
    sim::reset(c);
    EXPECT_EQ(libusb_init(nullptr), LIBUSB_ERROR_NO_MEM);
    EXPECT_EQ(openFx3(), nullptr);      // no context came of it
    // Resetting with the default configuration clears the init error knob.
    sim::reset();
}

TEST(Devices, KernelDriverQuery)
{
    struct Case {
        bool active;
        bool notSupported;
        int expected;
    };
    // No driver gives 0, an active driver 1, and an unsupported query LIBUSB_ERROR_NOT_SUPPORTED;
    // interfaces 1 and 0 answer alike, so the answer does not depend on the interface number.
    for (const Case& k : {Case{false, false, 0}, Case{true, false, 1},
                          Case{false, true, LIBUSB_ERROR_NOT_SUPPORTED}}) {
        SimConfig c;
        c.kernelDriverActive = k.active;
        c.kernelDriverNotSupported = k.notSupported;
        sim::reset(c);
        ASSERT_EQ(libusb_init(nullptr), 0);
        libusb_device_handle* h = openFx3();
        EXPECT_EQ(libusb_kernel_driver_active(h, 1), k.expected);
        EXPECT_EQ(libusb_kernel_driver_active(h, 0), k.expected);
        libusb_close(h);
        libusb_exit(nullptr);
    }
}

TEST_F(SimDevice, InterfacesAndEndpointsOfTheFx3)
{
    // Configuration 1 and interface 0 are accepted while configuration 2 and interface 1 are not,
    // and releasing before any claim is refused with LIBUSB_ERROR_NOT_FOUND.
    EXPECT_EQ(libusb_set_configuration(handle, 1), 0);
    EXPECT_EQ(libusb_set_configuration(handle, 2), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_release_interface(handle, 0), LIBUSB_ERROR_NOT_FOUND);  // not claimed
    EXPECT_EQ(libusb_claim_interface(handle, 1), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_claim_interface(handle, 0), 0);
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);

    libusb_device* dev = libusb_get_device(handle);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(libusb_get_max_packet_size(dev, 0x81), 512);
    EXPECT_EQ(libusb_get_max_packet_size(dev, 0x01), 512);
    // 0x81 and 0x01 are the bulk endpoints the fixture reads and writes; endpoint 0x82 is not
    // found.
    EXPECT_EQ(libusb_get_max_packet_size(dev, 0x82), LIBUSB_ERROR_NOT_FOUND);

    SimConfig c;
    c.inMaxPacket = 1024;
    c.outMaxPacket = 1024;
    // open closes the fixture's handle and context and reopens on a board with the new packet
    // sizes, so the device must be fetched again from the new handle.
    open(c);
    dev = libusb_get_device(handle);
    EXPECT_EQ(libusb_get_max_packet_size(dev, 0x81), 1024);
    EXPECT_EQ(libusb_get_max_packet_size(dev, 0x01), 1024);
}

TEST_F(SimDevice, ControlRequestsReachTheBoard)
{
    // Two queued words make 8 IN bytes, which the second word of the status reply reports.
    sim::board().answerWords({5, 6});
    uint8_t status[12] = {};
    EXPECT_EQ(libusb_control_transfer(handle, 0xC0, 19, 0, 0, status, 12, 2000), 12);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 12), simtest::bytesOf({1, 8, 0}));
    EXPECT_EQ(libusb_control_transfer(handle, 0xC0, 20, 0, 0, nullptr, 0, 2000), 0);
    EXPECT_EQ(libusb_control_transfer(handle, 0xC0, 77, 0, 0, status, 4, 2000), LIBUSB_ERROR_PIPE);
    // A null buffer with a nonzero length is refused without reaching the board's trace, which
    // lists only three device-to-host requests below.
    EXPECT_EQ(libusb_control_transfer(handle, 0xC0, 19, 0, 0, nullptr, 12, 2000),
              LIBUSB_ERROR_INVALID_PARAM);

    // The board reset empties the IN queue.
    EXPECT_EQ(libusb_control_transfer(handle, 0x40, 4, 1, 0xFFFE, nullptr, 0, 2000), 0);
    EXPECT_EQ(libusb_control_transfer(handle, 0x40, 5, 0, 0, nullptr, 0, 2000), 0);
    EXPECT_EQ(libusb_control_transfer(handle, 0x40, 4, 0, 0xFFFE, nullptr, 0, 2000), 0);
    EXPECT_EQ(sim::board().inAvailable(), 0u);
    // Each line gives request type, request, value and index in hex and the data length in
    // decimal, so request 19 shows as 13 and 77 as 4d.
    EXPECT_EQ(sim::board().trace().text(),
              "CTRL c0 13 0000 0000 12\n"
              "CTRL c0 14 0000 0000 0\n"
              "CTRL c0 4d 0000 0000 4\n"
              "CTRL 40 04 0001 fffe 0\n"
              "CTRL 40 05 0000 0000 0\n"
              "CTRL 40 04 0000 fffe 0\n");
    // controlCalls counts all seven calls, including the one refused for its null buffer, though
    // the trace holds six lines.
    EXPECT_EQ(sim::stats().controlCalls, 7);

    // Changing the live configuration takes effect at once, turning the next request into
    // LIBUSB_ERROR_NO_DEVICE.
    sim::board().config().lostDevice = true;
    EXPECT_EQ(libusb_control_transfer(handle, 0x40, 5, 0, 0, nullptr, 0, 2000), LIBUSB_ERROR_NO_DEVICE);
}

TEST_F(SimDevice, ControlRequestsAlsoGoAsynchronously)
{
    // The buffer holds the setup packet followed by room for the 12-byte reply, which lands right
    // after the setup bytes.
    uint8_t buffer[LIBUSB_CONTROL_SETUP_SIZE + 12] = {};
    libusb_fill_control_setup(buffer, 0xC0, 19, 0, 0, 12);
    libusb_transfer* t = libusb_alloc_transfer(0);
    owned.push_back(t);
    libusb_fill_control_transfer(t, handle, buffer, record, this, 2000);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(done[0].actual, 12);
    // The first reply byte is the low byte of the status word 1, sent little-endian.
    EXPECT_EQ(buffer[LIBUSB_CONTROL_SETUP_SIZE], 1);

    // The completed transfer is reused with a new setup; the unknown request 77 completes with a
    // stall status rather than failing at submission.
    libusb_fill_control_setup(buffer, 0xC0, 77, 0, 0, 4);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    EXPECT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].status, LIBUSB_TRANSFER_STALL);
}
