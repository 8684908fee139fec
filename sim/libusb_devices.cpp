// libusb on the simulated board: contexts, opening the FX3, interfaces and
// endpoints. Each call answers from the board's configuration, so a test can
// make any step of opening the device fail.
#include <algorithm>

#include "board.h"
#include "hostresults.h"
#include "libusb_private.h"
#include "simenv.h"

using sim::board;
using namespace sim::usb;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
#ifdef CAMSIM_SHARED
    // The shared library takes its knobs from CAMSIM_* at the first init.
    if (int rc = sim::configureFromEnvironment())
        return rc;
#endif
    if (int rc = board().config().initError)
        return rc;
    Layer& l = layer();
    if (!ctx) {
        ++l.defaultContext.refs;
        return LIBUSB_SUCCESS;
    }
    auto* c = new libusb_context;
    c->refs = 1;
    c->fx3.ctx = c;
    l.contexts.push_back(c);
    *ctx = c;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx)
{
#ifdef CAMSIM_SHARED
    // Every exit rewrites the whole trace, so the file is complete whenever
    // the program lets go of libusb for the last time.
    sim::writeTraceFile();
#endif
    libusb_context* c = resolveContext(ctx);
    if (!c || c->refs == 0)
        return;
    if (--c->refs > 0)
        return;
    shutdownContext(c);
    Layer& l = layer();
    if (c != &l.defaultContext) {
        l.contexts.erase(std::find(l.contexts.begin(), l.contexts.end(), c));
        delete c;
    }
}

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* ctx,
                                                                  uint16_t vendor_id,
                                                                  uint16_t product_id)
{
    libusb_context* c = resolveContext(ctx);
    if (!c || c->refs == 0)
        return nullptr;
    if (!board().config().devicePresent || vendor_id != kVendorId || product_id != kProductId)
        return nullptr;
    Layer& l = layer();
    auto* h = new libusb_device_handle;
    h->dev = &c->fx3;
    h->id = l.nextHandleId++;
    l.handles.insert(h);
    return h;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle)
{
    if (!isLiveHandle(dev_handle))
        return;
    // Transfers still under way are dropped, as libusb drops them: they
    // never complete, and none of them touches the freed handle.
    dropTransfersOf(dev_handle->id);
    layer().handles.erase(dev_handle);
    delete dev_handle;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* dev_handle)
{
    requireOpenHandle(dev_handle, "libusb_get_device");
    return dev_handle->dev;
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* dev_handle)
{
    requireOpenHandle(dev_handle, "libusb_reset_device");
    return sim::resultOnLinux(sim::UsbCall::Reset, board().config().resetDeviceError);
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number)
{
    (void)interface_number;    // the simulated driver state covers every interface
    requireOpenHandle(dev_handle, "libusb_kernel_driver_active");
    const sim::SimConfig& c = board().config();
    if (c.kernelQueryError)
        return sim::resultOnLinux(sim::UsbCall::KernelQuery, c.kernelQueryError);
    if (c.kernelDriverNotSupported)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    return c.kernelDriverActive ? 1 : 0;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* dev_handle, int configuration)
{
    requireOpenHandle(dev_handle, "libusb_set_configuration");
    if (int rc = board().config().setConfigError)
        return sim::resultOnLinux(sim::UsbCall::SetConfiguration, rc);
    // The FX3 has one configuration; -1 puts the device unconfigured.
    return configuration == 1 || configuration == -1 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number)
{
    requireOpenHandle(dev_handle, "libusb_claim_interface");
    if (int rc = board().config().claimError)
        return sim::resultOnLinux(sim::UsbCall::Claim, rc);
    if (interface_number != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    dev_handle->claimed = true;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number)
{
    requireOpenHandle(dev_handle, "libusb_release_interface");
    if (int rc = board().config().releaseError)
        return sim::resultOnLinux(sim::UsbCall::Release, rc);
    // libusb refuses to release what was not claimed.
    if (interface_number != 0 || !dev_handle->claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    dev_handle->claimed = false;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint)
{
    if (!dev)
        return LIBUSB_ERROR_INVALID_PARAM;
    const sim::SimConfig& c = board().config();
    if (endpoint == kEndpointIn)
        return c.maxPacketInError ? c.maxPacketInError : c.inMaxPacket;
    if (endpoint == kEndpointOut)
        return c.maxPacketOutError ? c.maxPacketOutError : c.outMaxPacket;
    return LIBUSB_ERROR_NOT_FOUND;
}

}  // extern "C"
