// Emptying the bulk IN endpoint after a board reset.
//
// What the endpoint still holds after a reset (bytes the bridge had taken
// before it) is read and thrown away so that the next command gets its own
// answer. A board that never stops sending would keep that loop going for
// ever, so it is bounded by an amount of data and a time. Plain C++ on the
// link, shared by the three programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Budget of one drain: eight full frames of the largest frame size, far more
// than a board that has just been reset can still hold, and five seconds.
constexpr int64_t drainWordLimit = 8 * 131072;
constexpr std::chrono::milliseconds drainTimeLimit{5000};
// Each read of a drain waits this long for data (milliseconds).
constexpr uint32_t drainTimeoutMs = 250;

struct DrainResult {
    int64_t words = 0;            // words read and dropped
    bool stoppedAtLimit = false;  // the budget ran out while data still came
};

// Calls readChunk (which returns the words it read, 0 when nothing came)
// until it returns 0 or less, or until the words read reach wordLimit or the
// time since the start reaches timeLimit.
DrainResult drainInput(const std::function<int64_t()> &readChunk, int64_t wordLimit,
                       std::chrono::milliseconds timeLimit);

// The one line that reports input dropped before a request: "Dropped N
// bytes of input that no request asked for."
std::string droppedInputLine(int64_t bytes);
