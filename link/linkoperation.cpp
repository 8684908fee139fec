#include "linkoperation.h"

#include "failurecause.h"

LinkOperation::LinkOperation(UsbLink& usb) : link(usb), mark(usb.mark())
{
    begun = link.isOk();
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
    if (done)
        return outcome;
    return begun && !link.failedSince(mark);
}

int64_t LinkOperation::writeWords(int64_t nWords, const uint32_t* words, uint32_t timeoutMs)
{
    if (done || !inStep())
        return 0;
    return link.writeWords(nWords, words, timeoutMs);
}

int64_t LinkOperation::readWords(int64_t nWords, void* dst, uint32_t timeoutMs, bool returnEarly)
{
    if (done || !inStep())
        return 0;
    return link.readWords(nWords, dst, timeoutMs, returnEarly);
}

int64_t LinkOperation::writeBytes(int64_t nBytes, const void* data, uint32_t timeoutMs)
{
    if (done || !inStep())
        return 0;
    return link.writeBytes(nBytes, data, timeoutMs);
}

int64_t LinkOperation::readBytes(int64_t nBytes, void* dst, uint32_t timeoutMs, bool returnEarly)
{
    if (done || !inStep())
        return 0;
    return link.readBytes(nBytes, dst, timeoutMs, returnEarly);
}

bool LinkOperation::writeRegister(uint8_t target, uint32_t value, uint32_t timeoutMs)
{
    if (done || !inStep())
        return false;
    link.writeRegister(target, value, timeoutMs);
    return inStep();
}

uint32_t LinkOperation::queryStatus()
{
    if (done || !inStep())
        return 0;
    const uint32_t status = link.queryStatus();
    return inStep() ? status : 0;
}

bool LinkOperation::readTimestamp(uint32_t& timestamp, uint32_t timeoutMs)
{
    uint32_t word = 0;
    if (!writeRegister(FpgaTarget::Timestamp, 0, timeoutMs) || readBytes(4, &word, timeoutMs) != 4
        || !inStep())
        return false;
    timestamp = word;
    return true;
}

bool LinkOperation::finish()
{
    if (!done) {
        outcome = inStep();
        done = true;
    }
    return outcome;
}

std::string LinkOperation::cause() const
{
    if (inStep())
        return {};
    return failureCause(link);
}
