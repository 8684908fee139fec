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
    // After a read that came back short, its answer may be on its way for
    // as long as that read waited: the endpoint counts as quiet only after
    // that long without a byte, or the late answer would be read as the
    // next request's.
    const uint32_t quietMs = answerMayBeLate ? std::max(timeoutMs, lateAnswerQuietMs) : timeoutMs;
    std::vector<uint32_t> scratch(size_t(drainChunk), 0);
    const DrainResult drained = ::drainInput(
        [&] { return readWords(drainChunk, scratch.data(), quietMs, true); }, drainWordLimit,
        drainTimeLimit + std::chrono::milliseconds(quietMs));
    // Each read of the drain ends at its timeout by design; that is no
    // answer left on its way.
    answerMayBeLate = false;
    lateAnswerQuietMs = 0;
    if (drained.stoppedAtLimit)
        std::cerr << "Drain stopped after " << drained.words
                  << " words: the board keeps sending." << std::endl;
    return drained;
}

void UsbLink::dropStaleInput()
{
    // The common case costs two comparisons: a whole-flash write sends
    // tens of thousands of requests.
    const int64_t stored = leftoverCount - leftoverPos;
    if (stored <= 0 && !answerMayBeLate)
        return;
    discardLeftover();
    int64_t dropped = stored > 0 ? stored : 0;
    if (answerMayBeLate)
        dropped += drainInput().words * 4;
    if (dropped > 0) {
        std::cerr << droppedInputLine(dropped) << std::endl;
        lastDropBeforeRequest = requestsSent;
        answersOutOfStep = true;
    }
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
    ++failedExchanges;
    answersOutOfStep = true;
    return true;
}
