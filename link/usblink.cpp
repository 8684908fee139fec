// UsbLink, device side: open, close, board reset, control requests, status
// and register writes.
#include "usblink.h"

#include <atomic>
#include <cstring>
#include <new>

#include "linkconstants.h"
#include "linkmessages.h"
#include "unreapedtransfers.h"

using namespace usblink;

namespace {

// Every link's calls outside operations (exchangesOutsideOperationsOfAllLinks).
std::atomic<uint64_t> exchangesOutsideOperationsInProcess{0};

uint32_t littleEndianWord(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16
           | uint32_t(bytes[3]) << 24;
}

}  // namespace

UsbLink::UsbLink()
    : vendorId(0),
      productId(0),
      handle(nullptr),
      claimed(false),
      inMaxPacket(0),
      outMaxPacket(0),
      statusCode(0),
      leftoverCount(0),
      leftoverPos(0),
      userBuffer(nullptr),
      totalBytes(0),
      bytesInFlight(0),
      bytesDone(0),
      shortPackets(0),
      returnEarlyRead(false),
      lastReadEndedFull(false),
      pendingAnswerTimeoutMs(0),
      openOperations(0),
      blockedReported(false),
      failedExchanges(0),
      requestsSent(0),
      lastDropBeforeRequest(0),
      outsideExchanges(0),
      ownExchanges(false),
      noDevice(false),
      answersOutOfStep(false),
      knownAnswerSet(false),
      knownAnswer(0),
      failureEvents(0),
      failureKinds{},
      libusbInitialised(false),
      transfersGivenUp(false)
{
}

UsbLink::UsbLink(uint16_t vendorId, uint16_t productId) : UsbLink()
{
    open(vendorId, productId);
}

UsbLink::~UsbLink()
{
    close();
    // A failed release keeps the device through close; the link's end lets
    // go of it all the same.
    dropDevice();
}

void UsbLink::open(uint16_t vendorId, uint16_t productId)
{
    // After a close whose interface release failed (reopen) the first handle
    // is still held: a new open would orphan it, and with it its claim and
    // one libusb reference.
    dropDevice();
    this->vendorId = vendorId;
    this->productId = productId;
    blockedReported = false;
    noDevice = false;
    // A new open starts a fresh stream of answers. The known answer stays
    // until the caller reads the timestamp again: a board whose firmware
    // answers otherwise can only fail a later proof, never pass one.
    answersOutOfStep = false;
    pendingAnswerTimeoutMs = 0;

    statusCode = libusb_init(nullptr);
    if (statusCode < 0) {
        printError("Error initialising libusb: ", statusCode);
        return;
    }
    libusbInitialised = true;

    handle = libusb_open_device_with_vid_pid(nullptr, vendorId, productId);
    if (!handle) {
        printLine("Error opening the device");
        statusCode = 1;
        noDevice = true;
        return;
    }

    statusCode = libusb_reset_device(handle);
    noteDeviceGone(statusCode);
    if (statusCode < 0) {
        printError("Error resetting the device: ", statusCode);
        return;
    }

    // The query is made on interface 1. Platforms without kernel drivers
    // (Windows) answer "not supported", which means no driver is in the way.
    statusCode = libusb_kernel_driver_active(handle, 1);
    if (statusCode == LIBUSB_ERROR_NOT_SUPPORTED) {
        statusCode = 0;
    } else if (statusCode < 0) {
        printError("Error checking for kernel driver: ", statusCode);
        return;
    } else if (statusCode == 1) {
        printLine("Error: Kernel driver active.");
        return;
    }

    statusCode = libusb_set_configuration(handle, 1);
    if (statusCode < 0) {
        printError("Error setting the configuration: ", statusCode);
        return;
    }

    statusCode = libusb_claim_interface(handle, 0);
    noteDeviceGone(statusCode);
    if (statusCode < 0) {
        printError("Error claiming the interface: ", statusCode);
        return;
    }
    claimed = true;

    libusb_device* device = libusb_get_device(handle);
    inMaxPacket = libusb_get_max_packet_size(device, inEndpoint);
    if (inMaxPacket < 0) {
        statusCode = inMaxPacket;
        printError("Error getting IN EP packet size: ", statusCode);
        return;
    }
    outMaxPacket = libusb_get_max_packet_size(device, outEndpoint);
    if (outMaxPacket < 0) {
        statusCode = outMaxPacket;
        printError("Error getting OUT EP packet size: ", statusCode);
        return;
    }

    allocTransfers();
}

void UsbLink::close()
{
    freeTransfers();

    if (claimed) {
        statusCode = libusb_release_interface(handle, 0);
        if (statusCode < 0) {
            printError("Error releasing the interface: ", statusCode);
            return;
        }
        claimed = false;
    }

    closeHandle();

    if (libusbInitialised) {
        libusb_exit(nullptr);
        libusbInitialised = false;
    }
}

void UsbLink::dropDevice()
{
    freeTransfers();
    closeHandle();
    claimed = false;
    if (libusbInitialised) {
        libusb_exit(nullptr);
        libusbInitialised = false;
    }
}

void UsbLink::closeHandle()
{
    if (!handle)
        return;
    libusb_close(handle);
    freeStrandedTransfersOf(handle);
    handle = nullptr;
    transfersGivenUp = false;
}

void UsbLink::reopen()
{
    close();
    leftoverCount = 0;
    leftoverPos = 0;
    open(vendorId, productId);
}

int32_t UsbLink::resetBoard()
{
    // The reset is the link's own exchange: it ends the out-of-step state
    // rather than rely on it.
    ownExchanges = true;
    controlTransfer(0x40, 4, 1, 0xFFFE, nullptr, 0, controlTimeoutMs);
    controlTransfer(0x40, 5, 0, 0, nullptr, 0, controlTimeoutMs);
    leftoverCount = 0;
    leftoverPos = 0;
    const int32_t result = controlTransfer(0x40, 4, 0, 0xFFFE, nullptr, 0, controlTimeoutMs);
    ownExchanges = false;

    // Only a link that can move data may come out of a reset healthy: after a
    // failed open it has no claimed device or no transfer pool, and a status
    // of 0 would let every read and write return nothing without a word.
    // The reset drops every answer the board still held, so whatever came
    // before it can no longer be taken for a later request's answer.
    if (canMoveData()) {
        statusCode = 0;
        answersOutOfStep = false;
        pendingAnswerTimeoutMs = 0;
    }
    // A link still blocked after a reset says so again at its next call.
    blockedReported = false;
    return result;
}

int32_t UsbLink::controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                 uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                 uint32_t timeoutMs)
{
    noteExchange();
    // libusb must never see a null handle.
    const int32_t result = handle ? runControlRequest(bmRequestType, bRequest, wValue, wIndex,
                                                      data, wLength, timeoutMs)
                                  : int32_t(LIBUSB_ERROR_NO_DEVICE);
    if (result < 0) {
        printError("Error in control transfer: ", result);
        // Without a handle there is no device to speak of; that is the
        // caller's state (a failed open), not a device found gone.
        if (handle)
            noteDeviceGone(result);
        // A request whose reply did not come is an answer missing, unless
        // the device went or the link is blocked.
        recordFailure(result == LIBUSB_ERROR_NO_DEVICE && handle ? Failure::DeviceMissing
                      : statusCode != 0                         ? statusFailure()
                                                                : Failure::WordsMissing);
    }
    return result;
}

uint32_t UsbLink::queryStatus()
{
    unsigned char reply[12];
    std::memset(reply, 0, sizeof reply);
    controlTransfer(0xC0, 19, 0, 0, reply, sizeof reply, controlTimeoutMs);
    controlTransfer(0xC0, 20, 0, 0, nullptr, 0, controlTimeoutMs);
    return littleEndianWord(reply) | littleEndianWord(reply + 4) | littleEndianWord(reply + 8);
}

int32_t UsbLink::status() const
{
    return statusCode;
}

bool UsbLink::isOk() const
{
    return statusCode == 0;
}

bool UsbLink::deviceMissing() const
{
    return noDevice;
}

bool UsbLink::outOfStep() const
{
    return answersOutOfStep;
}

uint64_t UsbLink::exchangesOutsideOperations() const
{
    return outsideExchanges;
}

uint64_t UsbLink::exchangesOutsideOperationsOfAllLinks()
{
    return exchangesOutsideOperationsInProcess.load();
}

void UsbLink::noteExchange()
{
    if (openOperations != 0 || ownExchanges)
        return;
    ++outsideExchanges;
    ++exchangesOutsideOperationsInProcess;
}

UsbLink::OperationMark UsbLink::mark() const
{
    return {failedExchanges, requestsSent, failureEvents};
}

bool UsbLink::failedSince(const OperationMark& mark) const
{
    return failedExchanges > mark.failures || lastDropBeforeRequest > mark.requests + 1;
}

UsbLink::Failure UsbLink::firstFailureSince(const OperationMark& mark) const
{
    if (failureEvents <= mark.events)
        return Failure::None;
    // An operation asks after each of its calls, so its first failure is
    // among the latest few; after a longer stretch outside it, the latest
    // kind stands for it.
    const uint64_t first = failureEvents - mark.events <= failureHistory
                               ? mark.events + 1
                               : failureEvents;
    return failureKinds[first % failureHistory];
}

void UsbLink::recordFailure(Failure kind, bool exchange)
{
    if (exchange)
        ++failedExchanges;
    ++failureEvents;
    failureKinds[failureEvents % failureHistory] = kind;
    answersOutOfStep = true;
}

UsbLink::Failure UsbLink::statusFailure() const
{
    return noDevice ? Failure::DeviceMissing : Failure::Blocked;
}

void UsbLink::setKnownAnswer(uint32_t timestamp)
{
    knownAnswer = timestamp;
    knownAnswerSet = true;
}

void UsbLink::noteDeviceGone(int32_t code)
{
    if (code == LIBUSB_ERROR_NO_DEVICE)
        noDevice = true;
}

void UsbLink::discardLeftover()
{
    leftoverCount = 0;
    leftoverPos = 0;
}

void UsbLink::writeRegister(uint8_t target, uint32_t value, uint32_t timeoutMs)
{
    const uint32_t block[2] = {uint32_t(target) << 24 | 1u, value};
    writeWords(2, block, timeoutMs);
}

void UsbLink::allocTransfers()
{
    while (transfers.size() < size_t(poolSize)) {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        unsigned char* buffer = new (std::nothrow) unsigned char[bufferBytes];
        if (!transfer || !buffer) {
            if (transfer)
                libusb_free_transfer(transfer);
            delete[] buffer;
            printLine("Error allocating transfer.");
            statusCode = 1;
            return;
        }
        transfers.push_back(transfer);
        buffers.push_back(buffer);
    }
}

void UsbLink::freeTransfers()
{
    for (libusb_transfer* transfer : transfers)
        libusb_free_transfer(transfer);
    for (unsigned char* buffer : buffers)
        delete[] buffer;
    transfers.clear();
    buffers.clear();
}

bool UsbLink::canMoveData() const
{
    return handle && claimed && !transfers.empty();
}
