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
    // timeoutMs: how long the wait may go on being interrupted without a
    // transfer coming back; 0 for no limit, as a transfer without timeout
    // waits for ever.
    explicit InterruptedRetry(uint32_t timeoutMs) : limitMs(timeoutMs) {}

    // Something came back: a later interruption starts a new stretch. Costs
    // no clock reading, as it runs for every completion of a long transfer.
    void progressed() { counting = false; }

    // An interrupted call may be repeated: the first interruption of a
    // stretch starts its clock.
    bool mayRetry()
    {
        if (limitMs == 0)
            return true;
        const Clock::time_point now = Clock::now();
        if (!counting) {
            counting = true;
            deadline = now + std::chrono::milliseconds(limitMs);
        }
        return now < deadline;
    }

private:
    using Clock = std::chrono::steady_clock;
    uint32_t limitMs;
    bool counting = false;
    Clock::time_point deadline;
};

}  // namespace usblink
