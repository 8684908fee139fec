// The board's 32-bit words as the bytes that cross the link (least
// significant byte first), for tests that feed a board or read it back.
// Plain C++, for the tests of the libraries as well as the programs'.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}
