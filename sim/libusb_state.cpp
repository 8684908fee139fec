// The libusb layer's bookkeeping: contexts, handles, transfers in flight.
#include "libusb_private.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "stats.h"

namespace sim::usb {

// The lambda runs once, on the first call, and every later call returns that same instance.
Layer& layer()
{
    // Never destroyed: a program may still call libusb from its own static
    // destructors.
    static Layer* instance = [] {
        Layer* l = new Layer;
        // Without this link, a handle opened on the default context would have a device with a
        // null ctx. contextOf would then give null to the event loop and to submission.
        l->defaultContext.fx3.ctx = &l->defaultContext;
        return l;
    }();
    return *instance;
}

libusb_context* resolveContext(libusb_context* ctx)
{
    Layer& l = layer();
    // Null and the default context's address both resolve to the default. Any other pointer must
    // still be listed, so a context that libusb_exit has deleted resolves to null.
    if (!ctx || ctx == &l.defaultContext)
        return &l.defaultContext;
    return std::find(l.contexts.begin(), l.contexts.end(), ctx) != l.contexts.end() ? ctx : nullptr;
}

bool isLiveHandle(const libusb_device_handle* handle)
{
    // The const_cast only lets the set look up the pointer; nothing is written through it.
    return handle && layer().handles.count(const_cast<libusb_device_handle*>(handle)) != 0;
}

void requireOpenHandle(const libusb_device_handle* handle, const char* call)
{
    if (isLiveHandle(handle))
        return;
    std::fprintf(stderr, "camsim: %s on a device handle that is %s\n", call,
                 handle ? "closed" : "null");
    std::abort();
}

libusb_context* contextOf(const libusb_device_handle* handle)
{
    // There is no check here: a null or closed handle is dereferenced.
    return handle->dev->ctx;
}

long findInFlight(const libusb_transfer* transfer)
{
    const std::vector<InFlight>& list = layer().inFlight;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].transfer == transfer)
            return static_cast<long>(i);
    return -1;
}

void addInFlight(const InFlight& f)
{
    layer().inFlight.push_back(f);
    SimStats& s = stats();
    // Control transfers have endpoint 0 and change neither gauge. The counter is incremented
    // before the max is taken, so the peak includes this transfer.
    if (f.endpoint == kEndpointOut)
        s.maxInFlightOut = std::max(s.maxInFlightOut, ++s.inFlightOut);
    else if (f.endpoint == kEndpointIn)
        s.maxInFlightIn = std::max(s.maxInFlightIn, ++s.inFlightIn);
}

InFlight takeInFlight(size_t index)
{
    std::vector<InFlight>& list = layer().inFlight;
    InFlight f = list[index];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    SimStats& s = stats();
    if (f.endpoint == kEndpointOut)
        --s.inFlightOut;
    else if (f.endpoint == kEndpointIn)
        --s.inFlightIn;
    return f;
}

void dropTransfersOf(uint64_t handleId)
{
    std::vector<InFlight>& list = layer().inFlight;
    // Walking backwards means that erasing at i leaves the indices still to visit where they were.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].handleId == handleId) {
            list[i].transfer->dev_handle = nullptr;
            takeInFlight(i);
        }
    }
}

void shutdownContext(libusb_context* ctx)
{
    Layer& l = layer();
    // The transfers leave flight before the handles are deleted. They are matched by their stored
    // ctx, so transfers whose handle is already closed go too.
    for (size_t i = l.inFlight.size(); i-- > 0;)
        if (l.inFlight[i].ctx == ctx)
            takeInFlight(i);
    for (auto it = l.handles.begin(); it != l.handles.end();) {
        if ((*it)->dev->ctx == ctx) {
            delete *it;
            it = l.handles.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace sim::usb
