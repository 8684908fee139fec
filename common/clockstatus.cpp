#include "clockstatus.h"

#include "linkoperation.h"
#include "usblink.h"

namespace {
constexpr uint32_t writeTimeoutMs = 2000;
constexpr uint32_t answerTimeoutMs = 500;
}  // namespace

bool requestClockStatus(LinkOperation &op, ClockStatus &answer, std::ostream &log)
{
    // Within an operation that failed before, the first failure has been
    // named; one that could not start (a blocked link) reads nothing, as
    // the line says.
    if (op.started() && op.failed())
        return false;
    op.writeWords(int64_t(clockStatusRequest.size()), clockStatusRequest.data(), writeTimeoutMs);
    uint32_t words[3] = {0, 0, 0};
    const int64_t got = op.readWords(3, words, answerTimeoutMs, false);
    if (got < 3) {
        log << "Read clock status error: " << got << " words instead of 3 received." << std::endl;
        return false;
    }
    answer.externalKHz = words[0];
    answer.status = words[1];
    answer.triggerKHz = words[2];
    return true;
}

bool requestClockStatus(UsbLink &link, ClockStatus &answer, std::ostream &log)
{
    LinkOperation op(link);
    ClockStatus read;
    const bool whole = requestClockStatus(op, read, log);
    if (!op.finish() || !whole)
        return false;
    answer = read;
    return true;
}
