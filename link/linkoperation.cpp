/*
 * Wraps one operation's exchanges on a UsbLink. The constructor counts the operation open and
 * marks it begun only when the link is not refusing and shows itself in step. Each call then
 * passes mayCall, goes to the link, and keeps the first failure the link recorded since the
 * operation's mark. finish, run by the destructor at the latest, checks for leftover input and
 * drops the open count once. cause gives that first failure's text.
 */
#include "linkoperation.h"

#include "failurecause.h"

LinkOperation::LinkOperation(UsbLink& usb) : link(usb)
{
    // Counted before any check, so even a refused operation stays counted until finish.
    ++link.openOperations;
    if (link.refusedWhileBlocked()) {
        failure = link.statusFailure();
    } else if (!link.showInStep()) {
        // A failed proof on a healthy link is NotInStep; otherwise the link's own status failure
        // is kept.
        failure = link.isOk() ? UsbLink::Failure::NotInStep : link.statusFailure();
    } else {
        begun = true;
    }
    // Taken after the proof: what the proof dropped was not this
    // operation's.
    mark = link.mark();
}

LinkOperation::~LinkOperation()
{
    finish();
}

bool LinkOperation::started() const
{
    return begun;
}

bool LinkOperation::inStep() const
{
    if (!begun || failure != UsbLink::Failure::None)
        return false;
    if (done)
        return true;
    // A failure met through the link itself (usbLink()) counts too.
    failure = link.firstFailureSince(mark);
    return failure == UsbLink::Failure::None;
}

bool LinkOperation::mayCall() const
{
    return !done && inStep();
}

void LinkOperation::noteOutcome()
{
    // Only the first failure is kept; a later one never replaces it.
    if (failure == UsbLink::Failure::None)
        failure = link.firstFailureSince(mark);
}

int64_t LinkOperation::writeWords(int64_t nWords, const uint32_t* words, uint32_t timeoutMs)
{
    if (!mayCall())
        return 0;
    const int64_t sent = link.writeWords(nWords, words, timeoutMs);
    noteOutcome();
    return sent;
}

int64_t LinkOperation::readWords(int64_t nWords, void* dst, uint32_t timeoutMs, bool returnEarly)
{
    if (!mayCall())
        return 0;
    readAny = true;
    const int64_t got = link.readWords(nWords, dst, timeoutMs, returnEarly);
    noteOutcome();
    return got;
}

int64_t LinkOperation::writeBytes(int64_t nBytes, const void* data, uint32_t timeoutMs)
{
    // Bytes are cut to whole words: 10 bytes send 2 words and report 8.
    return writeWords(nBytes / 4, static_cast<const uint32_t*>(data), timeoutMs) * 4;
}

int64_t LinkOperation::readBytes(int64_t nBytes, void* dst, uint32_t timeoutMs, bool returnEarly)
{
    return readWords(nBytes / 4, dst, timeoutMs, returnEarly) * 4;
}

bool LinkOperation::writeRegister(uint8_t target, uint32_t value, uint32_t timeoutMs)
{
    // The target goes in bits 24-31 of the header word: Timestamp (15) gives 0x0F000001, followed
    // by the value word.
    const uint32_t block[2] = {uint32_t(target) << 24 | 1u, value};
    return writeWords(2, block, timeoutMs) == 2 && inStep();
}

uint32_t LinkOperation::queryStatus()
{
    if (!mayCall())
        return 0;
    const uint32_t status = link.queryStatus();
    noteOutcome();
    // A status from an exchange that failed is returned as 0, the same value a refused call gives.
    return inStep() ? status : 0;
}

bool LinkOperation::readTimestamp(uint32_t& timestamp, uint32_t timeoutMs)
{
    uint32_t word = 0;
    if (!writeRegister(FpgaTarget::Timestamp, 0, timeoutMs) || readBytes(4, &word, timeoutMs) != 4
        || !inStep())
        return false;
    // Known only when nothing follows it: a surplus behind it would leave
    // the link out of step at the end anyway.
    timestamp = word;
    link.setKnownAnswer(word);
    return true;
}

bool LinkOperation::finish()
{
    if (done)
        return inStep();
    // Leftover input is looked for only while in step; a leftover the link records is taken up as
    // this operation's failure.
    if (inStep() && !link.nothingLeftOver(readAny))
        noteOutcome();
    if (failure == UsbLink::Failure::None && begun)
        failure = link.firstFailureSince(mark);
    done = true;
    // open keeps the link's count from being lowered twice.
    if (open) {
        --link.openOperations;
        open = false;
    }
    return inStep();
}

std::string LinkOperation::cause() const
{
    // An empty string while in step.
    if (inStep())
        return {};
    return failureCauseText(failure);
}
