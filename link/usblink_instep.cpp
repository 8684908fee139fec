// UsbLink, in step: the proof that the board's answers are back in step
// before an operation starts, and the check for input left over at an
// operation's end.
//
// The board answers its requests in order and marks no answer. After a
// failed exchange the rest of an answer may still come, at any time, and
// after a surplus more bytes may wait in the endpoint; a time-based quiet
// wait can only guess how long. Instead the link sends a request whose
// answer it knows (the firmware timestamp, read in step at connection) and
// reads until that answer is the last thing that came: everything the
// board still owed came before it and is dropped.
#include "usblink.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <vector>

#include "drain.h"
#include "linkconstants.h"

using namespace usblink;

namespace {

using Clock = std::chrono::steady_clock;

uint32_t millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? uint32_t(left.count()) : 0;
}

}  // namespace

bool UsbLink::showInStep()
{
    // The healthy path: two comparisons, nothing sent.
    const int64_t stored = leftoverCount - leftoverPos;
    if (!answersOutOfStep && stored <= 0)
        return true;
    if (statusCode != 0)
        return false;
    answersOutOfStep = true;
    discardLeftover();
    int64_t dropped = stored > 0 ? stored : 0;
    const auto reportDropped = [&dropped] {
        if (dropped > 0)
            std::cerr << droppedInputLine(dropped) << std::endl;
    };
    if (!knownAnswerSet) {
        reportDropped();
        return false;
    }

    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(uint64_t(pendingAnswerTimeoutMs) + inStepMarginMs);
    const uint32_t probe[2] = {uint32_t(FpgaTarget::Timestamp) << 24 | 1u, 0};
    if (writeWords(2, probe, controlTimeoutMs) != 2 || statusCode != 0) {
        reportDropped();
        return false;
    }

    // The last four bytes of what came, oldest first; they may straddle
    // two reads, and an answer of bytes may leave the stream off word
    // boundaries.
    unsigned char tail[4] = {};
    int64_t received = 0;
    unsigned char known[4];
    std::memcpy(known, &knownAnswer, 4);
    std::vector<unsigned char> scratch(static_cast<size_t>(bufferBytes));
    bool answerSeen = false;
    for (;;) {
        const uint32_t waitMs = answerSeen ? lateDuplicateLookMs : millisecondsUntil(deadline);
        if (waitMs == 0)
            break;
        const int64_t got = readInput(bufferBytes, scratch.data(), waitMs, true);
        if (statusCode != 0) {
            recordFailure(statusFailure());
            break;
        }
        if (got == 0) {
            if (!answerSeen)
                break;
            // The known answer was the last thing the board had: in step.
            dropped += received - 4;
            reportDropped();
            answersOutOfStep = false;
            pendingAnswerTimeoutMs = 0;
            return true;
        }
        for (int64_t i = 0; i < got; ++i) {
            std::memmove(tail, tail + 1, 3);
            tail[3] = scratch[size_t(i)];
        }
        received += got;
        // A late duplicate of an earlier proof's answer, if that is what
        // this was, has this proof's own answer right behind it.
        answerSeen = received >= 4 && std::memcmp(tail, known, 4) == 0;
        if (received >= inStepByteLimit)
            break;
    }
    dropped += received;
    reportDropped();
    return false;
}

bool UsbLink::nothingLeftOver(bool afterReads)
{
    if (statusCode != 0)
        return true;   // a blocked link has failed the operation already
    if (afterReads && leftoverCount - leftoverPos <= 0 && lastReadEndedFull) {
        // The last answer filled its transfer to the end, so nothing told
        // where it ended; surplus behind it would sit in the next packet
        // and be read as the next request's answer. One short look, only
        // here: an answer ended by a short packet costs nothing.
        lastReadEndedFull = false;
        discardLeftover();
        const int64_t got = readInput(bufferBytes, leftover, surplusLookMs, true);
        leftoverCount = int32_t(got);
        leftoverPos = 0;
        if (statusCode != 0) {
            recordFailure(statusFailure());
            return false;
        }
    }
    if (leftoverCount - leftoverPos <= 0)
        return true;
    // The bytes stay stored: the next operation's proof drops them, with
    // what may still follow them, in one line.
    recordFailure(Failure::OutOfStep, false);
    return false;
}
