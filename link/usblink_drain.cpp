// UsbLink, stale input: the bounded drain of the IN endpoint, what is
// dropped before a request, and the one "Blocked" line of a blocked link.
#include "usblink.h"

#include <algorithm>
#include <chrono>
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
    std::vector<uint32_t> scratch(size_t(drainChunk), 0);
    const DrainResult drained = ::drainInput(
        [&] { return readWords(drainChunk, scratch.data(), timeoutMs, true); }, drainWordLimit,
        drainTimeLimit);
    if (drained.stoppedAtLimit)
        std::cerr << "Drain stopped after " << drained.words
                  << " words: the board keeps sending." << std::endl;
    return drained;
}

void UsbLink::dropStaleInput()
{
    // The common case costs two comparisons: a whole-flash write sends tens
    // of thousands of requests.
    const int64_t stored = leftoverCount - leftoverPos;
    const bool drainFirst = answerMayBeLate && openOperations == 0;
    if (stored <= 0 && !drainFirst)
        return;
    // Bytes beyond an answer: the device sent more than was asked for, and
    // more of it may still wait in the endpoint, so the answers are out of
    // step until an operation shows otherwise.
    discardLeftover();
    int64_t dropped = stored > 0 ? stored : 0;
    if (drainFirst) {
        // Outside an operation no proof can come first: an answer as late
        // as the short read waited is drained rather than read as this
        // request's.
        const uint32_t quietMs = std::max(pendingAnswerTimeoutMs, drainTimeoutMs);
        std::vector<uint32_t> scratch(size_t(drainChunk), 0);
        const DrainResult drained = ::drainInput(
            [&] { return readWords(drainChunk, scratch.data(), quietMs, true); }, drainWordLimit,
            drainTimeLimit + std::chrono::milliseconds(quietMs));
        if (drained.stoppedAtLimit)
            std::cerr << "Drain stopped after " << drained.words
                      << " words: the board keeps sending." << std::endl;
        dropped += drained.words * 4;
        answerMayBeLate = false;
    }
    if (dropped <= 0)
        return;
    std::cerr << droppedInputLine(dropped) << std::endl;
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
