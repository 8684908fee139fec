// UsbLink, stale input: the bounded drain of the IN endpoint, what is
// dropped before a request, and the one "Blocked" line of a blocked link.
#include "usblink.h"

#include <iostream>
#include <vector>

#include "linkmessages.h"

using namespace usblink;

namespace {

// Words asked for by each read of a drain: one pool buffer's worth.
constexpr int64_t drainChunk = 2048;

}  // namespace

DrainResult UsbLink::drainInput(uint32_t timeoutMs)
{
    // The drain after a board reset is the reset's own: it counts as no
    // exchange outside an operation.
    const bool wasOwn = ownExchanges;
    ownExchanges = true;
    std::vector<uint32_t> scratch(size_t(drainChunk), 0);
    const DrainResult drained = ::drainInput(
        [&] { return readWords(drainChunk, scratch.data(), timeoutMs, true); }, drainWordLimit,
        drainTimeLimit);
    ownExchanges = wasOwn;
    if (drained.stoppedAtLimit)
        std::cerr << "Drain stopped after " << drained.words
                  << " words: the board keeps sending." << std::endl;
    return drained;
}

void UsbLink::dropStaleInput()
{
    // The common case costs one comparison: a whole-flash write sends tens
    // of thousands of requests.
    const int64_t stored = leftoverCount - leftoverPos;
    if (stored <= 0)
        return;
    // Bytes beyond an answer: the device sent more than was asked for, and
    // more of it may still wait in the endpoint, so the answers are out of
    // step until an operation shows otherwise. What may still come late is
    // not waited for here: only the next operation's proof can show where
    // the answers stand.
    discardLeftover();
    std::cerr << droppedInputLine(stored) << std::endl;
    lastDropBeforeRequest = requestsSent;
    recordFailure(Failure::OutOfStep, false);
}

bool UsbLink::refusedWhileBlocked()
{
    if (statusCode == 0) {
        blockedReported = false;
        return false;
    }
    // One line says it: a run that goes on sending its blocks would
    // otherwise print one per block.
    if (!blockedReported)
        printLine("Blocked");
    blockedReported = true;
    recordFailure(statusFailure());
    return true;
}
