// Event handling that a signal interrupted (LIBUSB_ERROR_INTERRUPTED) is
// no failure of the device: libusb's own synchronous calls simply handle
// events again. The link does the same, within the deadline of the wait
// under way, so that a stream of interruptions cannot hold the caller for
// longer than the wait itself could have taken.
#pragma once

#include <chrono>
#include <cstdint>

namespace usblink {

class InterruptedRetry {
public:
    // timeoutMs: how long the wait may take from its start, or from the
    // last progress (a transfer that came back); 0 for no limit, as a
    // transfer without timeout waits for ever.
    explicit InterruptedRetry(uint32_t timeoutMs)
        : limitMs(timeoutMs), deadline(Clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }

    // Something came back: the wait starts again from here.
    void progressed() { deadline = Clock::now() + std::chrono::milliseconds(limitMs); }

    // An interrupted call may be repeated.
    bool mayRetry() const { return limitMs == 0 || Clock::now() < deadline; }

private:
    using Clock = std::chrono::steady_clock;
    uint32_t limitMs;
    Clock::time_point deadline;
};

}  // namespace usblink
