// UsbLink, bulk side: word reads and writes on the pool of asynchronous
// transfers, their completion functions and the debug print.
//
// A call fills the pipe with up to 32 transfers, then handles libusb events in
// the caller's thread until none is in flight; each completion hands its bytes
// on and resubmits its transfer for the next chunk at once. OUT transfers point
// straight into the caller's words, so the words go out as they lie in memory
// (least significant byte first on the little-endian hosts the programs run on).
#include "usblink.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "interruptedretry.h"
#include "linkconstants.h"
#include "linkmessages.h"
#include "unreapedtransfers.h"

using namespace usblink;

namespace {

// The bytes a transfer reports, never more than it asked for: a wrong actual
// length must not make a completion copy past a buffer.
int64_t actualBytes(const libusb_transfer* transfer)
{
    return std::clamp(transfer->actual_length, 0, std::max(transfer->length, 0));
}

// Length of the next IN chunk: a whole transfer, or the rest rounded up to
// full packets so the device can end the transfer with a full packet.
int inChunkLength(int64_t rest, int32_t maxPacket)
{
    if (rest >= bufferBytes)
        return bufferBytes;
    const int64_t packet = maxPacket > 0 ? maxPacket : 1;
    const int64_t rounded = (rest + packet - 1) / packet * packet;
    return int(std::min<int64_t>(rounded, bufferBytes));
}

const char* transferStatusName(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return "COMPLETED";
    case LIBUSB_TRANSFER_ERROR: return "ERROR";
    case LIBUSB_TRANSFER_TIMED_OUT: return "TIMED_OUT";
    case LIBUSB_TRANSFER_CANCELLED: return "CANCELLED";
    case LIBUSB_TRANSFER_STALL: return "STALL";
    case LIBUSB_TRANSFER_NO_DEVICE: return "NO_DEVICE";
    case LIBUSB_TRANSFER_OVERFLOW: return "OVERFLOW";
    default: return "UNKNOWN";
    }
}

}  // namespace

int64_t UsbLink::writeWords(int64_t nWords, const uint32_t* words, uint32_t timeoutMs)
{
    noteExchange();
    if (refusedWhileBlocked())
        return 0;
    ++requestsSent;
    // Every block is a request; what waits on the IN side from before it
    // belongs to no answer it will get.
    dropStaleInput();
    if (refusedWhileBlocked())
        return 0;
    // libusb takes a non-const buffer; an OUT transfer only reads it.
    userBuffer = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(words));
    totalBytes = nWords * 4;
    bytesDone = 0;
    bytesInFlight = 0;
    shortPackets = 0;

    for (libusb_transfer* transfer : transfers) {
        if (bytesInFlight + bytesDone >= totalBytes)
            break;
        if (!submitChunk(transfer, outEndpoint, userBuffer, timeoutMs))
            break;
    }
    const bool eventsHandled = waitForTransfers(timeoutMs);

    if (shortPackets != 0) {
        printLine("Error: Short packet(s) in outgoing transfers.");
        shortPackets = 0;
    }
    if (statusCode < 0)
        printError("Error sending data: ", statusCode);
    // A write the board did not take whole blocks the link: the blocks
    // after it would wait out their timeouts one by one (a run of thousands
    // of blocks for an hour) and arrive with a gap the board cannot know of.
    // Only a transfer's timeout on a write that went out whole is forgiven:
    // event handling that failed with the same code blocks the link like any
    // other failure.
    if (statusCode == LIBUSB_ERROR_TIMEOUT && eventsHandled && bytesDone >= totalBytes)
        statusCode = 0;
    if (statusCode != 0 || bytesDone < totalBytes)
        recordFailure(statusFailure());
    return bytesDone / 4;
}

int64_t UsbLink::readWords(int64_t nWords, void* dst, uint32_t timeoutMs, bool returnEarly)
{
    noteExchange();
    if (refusedWhileBlocked())
        return 0;
    const bool wasInStep = !answersOutOfStep;
    const int64_t wanted = nWords * 4;
    const int64_t done = readInput(wanted, dst, timeoutMs, returnEarly);
    // A read that failed, or that gave up short of its request, is a failed
    // exchange, and the rest of its answer may still come after this call,
    // at any time: the next operation's proof waits for it up to this
    // read's timeout and its margin. A read allowed to return early with
    // what is there has only failed when the link did.
    if (statusCode != 0) {
        recordFailure(statusFailure());
    } else if (done < wanted && !returnEarly) {
        recordFailure(wasInStep ? Failure::WordsMissing : Failure::OutOfStep);
        pendingAnswerTimeoutMs = std::max(pendingAnswerTimeoutMs, timeoutMs);
    }
    return done / 4;
}

int64_t UsbLink::readInput(int64_t nBytes, void* dst, uint32_t timeoutMs, bool returnEarly)
{
    userBuffer = static_cast<unsigned char*>(dst);
    totalBytes = nBytes;
    bytesDone = 0;
    bytesInFlight = 0;
    shortPackets = 0;
    returnEarlyRead = returnEarly;

    for (;;) {
        if (bytesDone >= totalBytes)
            break;

        // Bytes the device sent beyond an earlier request come first.
        const int64_t stored = std::min<int64_t>(leftoverCount - leftoverPos,
                                                 totalBytes - bytesDone);
        if (stored > 0) {
            std::memcpy(userBuffer + bytesDone, leftover + leftoverPos, size_t(stored));
            bytesDone += stored;
            leftoverPos += int32_t(stored);
        }
        if (returnEarly && bytesDone > 0)
            break;
        if (bytesDone >= totalBytes)
            break;
        leftoverCount = 0;
        leftoverPos = 0;
        lastReadEndedFull = false;

        bool submitted = false;
        for (size_t i = 0; i < transfers.size(); ++i) {
            if (bytesInFlight + bytesDone >= totalBytes)
                break;
            if (!submitChunk(transfers[i], inEndpoint, buffers[i], timeoutMs))
                break;
            submitted = true;
        }
        if (!submitted && statusCode == 0)
            break;  // an empty pool: nothing can arrive
        const bool eventsHandled = waitForTransfers(timeoutMs);
        shortPackets = 0;  // short IN transfers are normal

        if (statusCode < 0 && (statusCode != LIBUSB_ERROR_TIMEOUT || !eventsHandled)) {
            printError("Error receiving data: ", statusCode);
            break;
        }
        if (statusCode == LIBUSB_ERROR_TIMEOUT) {
            statusCode = 0;
            break;
        }
    }
    returnEarlyRead = false;
    return bytesDone;
}

int64_t UsbLink::writeBytes(int64_t nBytes, const void* data, uint32_t timeoutMs)
{
    return writeWords(nBytes / 4, static_cast<const uint32_t*>(data), timeoutMs) * 4;
}

int64_t UsbLink::readBytes(int64_t nBytes, void* dst, uint32_t timeoutMs, bool returnEarly)
{
    return readWords(nBytes / 4, dst, timeoutMs, returnEarly) * 4;
}

void LIBUSB_CALL UsbLink::onOutComplete(libusb_transfer* transfer)
{
    UsbLink& link = *static_cast<UsbLink*>(transfer->user_data);
    link.recordTransferStatus(transfer);
    const int64_t actual = actualBytes(transfer);
    if (actual != transfer->length)
        ++link.shortPackets;
    link.bytesInFlight -= transfer->length;
    link.bytesDone += actual;

    // After a short transfer the next chunk would start inside data that
    // later transfers are still sending, so the device would get bytes twice
    // and out of order: nothing more is sent.
    if (link.statusCode == 0 && link.shortPackets == 0
        && link.bytesInFlight + link.bytesDone < link.totalBytes)
        link.submitChunk(transfer, outEndpoint, link.userBuffer, transfer->timeout);
}

void LIBUSB_CALL UsbLink::onInComplete(libusb_transfer* transfer)
{
    UsbLink& link = *static_cast<UsbLink*>(transfer->user_data);
    link.recordTransferStatus(transfer);
    link.bytesInFlight -= transfer->length;

    // Data of a transfer that failed or timed out is delivered all the same.
    const int64_t actual = actualBytes(transfer);
    unsigned char* destination = link.userBuffer + link.bytesDone;
    if (link.bytesDone + actual < link.totalBytes) {
        std::memcpy(destination, transfer->buffer, size_t(actual));
        link.bytesDone += actual;
    } else {
        // Only the transfer that completes the request can bring surplus
        // bytes, so they never exceed one transfer and fit the store.
        const int64_t wanted = link.totalBytes - link.bytesDone;
        std::memcpy(destination, transfer->buffer, size_t(wanted));
        link.bytesDone = link.totalBytes;
        std::memcpy(link.leftover, transfer->buffer + wanted, size_t(actual - wanted));
        link.leftoverCount = int32_t(actual - wanted);
        link.leftoverPos = 0;
        link.lastReadEndedFull = actual == transfer->length;
    }

    // A read that may return with what came returns once bytes came: the
    // transfer is not sent out again to wait its whole timeout once more.
    if (link.returnEarlyRead && link.bytesDone > 0)
        return;
    if (link.statusCode == 0 && link.bytesInFlight + link.bytesDone < link.totalBytes)
        link.submitChunk(transfer, inEndpoint, transfer->buffer, transfer->timeout);
}

void UsbLink::dumpTransfer(const libusb_transfer* transfer)
{
    std::cerr << "Transfer: " << ((transfer->endpoint & 0x80) ? "IN" : "OUT")
              << (transfer->actual_length != transfer->length ? ", SHORT" : "")
              << ", requested: " << transfer->length << ", actual: " << transfer->actual_length
              << ", code: " << transferStatusName(transfer->status) << std::endl;
}

// Sets the transfer up for the chunk that starts at bytesInFlight + bytesDone
// and submits it. OUT chunks point into the caller's words at that offset; IN
// chunks land in buffer, the transfer's own pool buffer.
bool UsbLink::submitChunk(libusb_transfer* transfer, unsigned char endpoint,
                          unsigned char* buffer, uint32_t timeoutMs)
{
    const int64_t offset = bytesInFlight + bytesDone;
    const int64_t rest = totalBytes - offset;
    int length;
    libusb_transfer_cb_fn callback;
    if (endpoint == outEndpoint) {
        length = int(std::min<int64_t>(rest, bufferBytes));
        buffer += offset;
        callback = onOutComplete;
    } else {
        length = inChunkLength(rest, inMaxPacket);
        callback = onInComplete;
    }
    libusb_fill_bulk_transfer(transfer, handle, endpoint, buffer, length, callback, this,
                              timeoutMs);
    transfer->flags = 0;

    const int result = libusb_submit_transfer(transfer);
    if (result != 0) {
        printError("Error submitting transfer: ", result);
        recordError(result);
        return false;
    }
    bytesInFlight += length;
    return true;
}

// Handles events until every submitted transfer has completed. When event
// handling fails, the transfers still in flight are cancelled and awaited:
// returning earlier would let them write into a caller's buffer after its
// call returned, and close would free them while in flight. The wait has a
// deadline, since event handling may go on failing; transfers it cannot
// reap are handed over with the pool (strandPool). Returns false when event
// handling failed.
bool UsbLink::waitForTransfers(uint32_t timeoutMs)
{
    bool eventsHandled = true;
    // A signal during libusb's poll interrupts event handling; as libusb's
    // own synchronous calls do, the wait goes on, up to the time the
    // transfers would have ended by themselves since the last one came back.
    InterruptedRetry interrupted(timeoutMs);
    while (bytesInFlight != 0) {
        const int64_t inFlightBefore = bytesInFlight;
        const int64_t doneBefore = bytesDone;
        const int result = libusb_handle_events_completed(nullptr, nullptr);
        // A transfer that came back and went out again for the next chunk
        // leaves bytesInFlight as it was; bytesDone shows it moved.
        if (bytesInFlight != inFlightBefore || bytesDone != doneBefore)
            interrupted.progressed();
        if (result == LIBUSB_ERROR_INTERRUPTED && interrupted.mayRetry())
            continue;
        if (result != 0) {
            printError("Error handling events: ", result);
            recordError(result);
            eventsHandled = false;
            break;
        }
    }
    if (bytesInFlight == 0)
        return eventsHandled;

    // The first error stays: the cancellations below are the link's own
    // doing, and their status must not replace the failure that caused them
    // (a timeout code from event handling would otherwise read as an I/O
    // error).
    const int32_t failure = statusCode;
    for (libusb_transfer* transfer : transfers) {
        // A transfer never submitted has no device; cancelling one that has
        // already completed is answered "not found" and does no harm.
        if (transfer->dev_handle)
            libusb_cancel_transfer(transfer);
    }
    if (!reapCancelled([this] { return bytesInFlight; }))
        strandPool();
    statusCode = failure;
    return false;
}

// Transfers that could not be reaped may still be completed by libusb later:
// they must not be freed or reused, and their completion must touch neither
// the caller's buffer nor this link (which may be gone by then). The whole
// pool is stranded (freed at its last completion, or when the handle is
// closed). The link keeps no pool, so it stays blocked (resetBoard cannot
// clear a link without one) until reopen fills a new one.
void UsbLink::strandPool()
{
    strandTransfers(handle, transfers, buffers, bytesInFlight);
    transfers.clear();
    buffers.clear();
    bytesInFlight = 0;
    userBuffer = nullptr;
    transfersGivenUp = true;
    printLine("Error: transfers could not be reaped; the link is blocked until it is reopened.");
}

// The first error of an operation stays: a later timeout or error must not
// overwrite it, or a failed transfer could end up reported as a healthy link.
// Only a timeout gives way to a real error.
void UsbLink::recordError(int32_t code)
{
    noteDeviceGone(code);
    if (statusCode == 0 || statusCode == LIBUSB_ERROR_TIMEOUT)
        statusCode = code;
}

void UsbLink::recordTransferStatus(const libusb_transfer* transfer)
{
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
        break;
    case LIBUSB_TRANSFER_NO_DEVICE:
        // Blocks the link as any failed transfer does, and says why.
        noDevice = true;
        recordError(LIBUSB_ERROR_IO);
        break;
    case LIBUSB_TRANSFER_TIMED_OUT:
        if (statusCode == 0)
            statusCode = LIBUSB_ERROR_TIMEOUT;
        break;
    default:  // error, stall, cancellation, lost device, overflow
        recordError(LIBUSB_ERROR_IO);
        break;
    }
}
