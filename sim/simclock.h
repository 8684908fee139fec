// The simulator's clock in milliseconds. In tests it is virtual: it moves
// when the test advances it, or when event handling has nothing to do but
// wait for the next transfer deadline, which it then jumps to (so a timeout
// costs no wall time). In the shared library used by scripts/simulate it
// follows the wall clock, so timeouts feel real.
#pragma once

#include <cstdint>

namespace sim {

class SimClock {
public:
    enum Mode { Virtual, Wall };

    Mode mode() const { return clockMode; }
    void setMode(Mode m);
    int64_t nowMs() const;
    void advance(int64_t ms);        // moves the clock ahead (Wall: jumps too)
    // Event handling waits until ms (Virtual: jumps there; Wall: sleeps).
    void waitUntil(int64_t ms);

private:
    Mode clockMode = Virtual;
    int64_t virtualMs = 0;
    int64_t wallOriginMs = 0;
};

}  // namespace sim
