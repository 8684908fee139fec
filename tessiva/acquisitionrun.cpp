#include "acquisitionrun.h"

#include <new>
#include <stdexcept>

namespace acquisition {

uint64_t runWordCount(uint32_t cycles, uint32_t frameWords, bool readMemory)
{
    return readMemory ? uint64_t(cycles) * uint64_t(frameWords) : 0;
}

std::string requestProblem(uint64_t words)
{
    if (words <= maxRequestWords)
        return std::string();
    return "Error: An acquisition of " + std::to_string(words)
           + " words is too large, the engine sends back at most "
           + std::to_string(maxRequestWords) + " words.";
}

std::vector<uint32_t> runBlock(uint32_t words, uint32_t cycles, bool muxSwitch)
{
    const uint32_t cycleCount = muxSwitch ? cycles * 4 : cycles;
    return {0x04000004u, 0xA0000000u | words, 0x10000000u, cycleCount, 0x30000000u};
}

std::vector<uint32_t> readBackBlock(uint32_t frameWords, uint32_t muxInit)
{
    return {0x04000003u, 0xA0000000u | frameWords, 0x20000008u | muxInit, 0x30000000u};
}

bool zeroFill(std::vector<uint32_t> &words, uint64_t count)
{
    words.clear();
    try {
        if (count > words.max_size())
            throw std::length_error("word count");
        words.assign(size_t(count), 0);
    } catch (const std::bad_alloc &) {
        std::vector<uint32_t>().swap(words);
        return false;
    } catch (const std::length_error &) {
        std::vector<uint32_t>().swap(words);
        return false;
    }
    return true;
}

std::string shortReadMessage(int64_t received, uint64_t requested)
{
    return "Error: Only " + std::to_string(received) + " words received, instead of "
           + std::to_string(requested);
}

}  // namespace acquisition
