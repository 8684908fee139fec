// Emptying the bulk IN endpoint within a budget.
#include "drain.h"

DrainResult drainInput(const std::function<int64_t()> &readChunk, int64_t wordLimit,
                       std::chrono::milliseconds timeLimit)
{
    DrainResult result;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int64_t got = readChunk();
        // A read that returns 0 or less ends the drain with stoppedAtLimit false, so a failing
        // read ends it like an empty endpoint.
        if (got <= 0)
            return result;
        result.words += got;
        // Checked only after words came: with wordLimit 1048576, 1048000 words and then a
        // 1024-word chunk report 1049024.
        if (result.words >= wordLimit || std::chrono::steady_clock::now() - start >= timeLimit) {
            result.stoppedAtLimit = true;
            return result;
        }
    }
}

std::string droppedInputLine(int64_t bytes)
{
    return "Dropped " + std::to_string(bytes) + " bytes of input that no request asked for.";
}
