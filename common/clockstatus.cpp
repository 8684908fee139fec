#include "clockstatus.h"

#include "linkoperation.h"
#include "usblink.h"

namespace {
constexpr uint32_t writeTimeoutMs = 2000;
constexpr uint32_t answerTimeoutMs = 500;

template <class Channel>
bool requestOn(Channel &channel, ClockStatus &answer, std::ostream &log)
{
    channel.writeWords(int64_t(clockStatusRequest.size()), clockStatusRequest.data(), writeTimeoutMs);
    uint32_t words[3] = {0, 0, 0};
    const int64_t got = channel.readWords(3, words, answerTimeoutMs, false);
    if (got < 3) {
        log << "Read clock status error: " << got << " words instead of 3 received." << std::endl;
        return false;
    }
    answer.externalKHz = words[0];
    answer.status = words[1];
    answer.triggerKHz = words[2];
    return true;
}

}  // namespace

bool requestClockStatus(UsbLink &link, ClockStatus &answer, std::ostream &log)
{
    return requestOn(link, answer, log);
}

bool requestClockStatus(LinkOperation &op, ClockStatus &answer, std::ostream &log)
{
    return requestOn(op, answer, log);
}
