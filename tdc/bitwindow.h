// A 128-bit shift register from two 64-bit halves, portable to compilers
// without a 128-bit integer. Every shift count is defined: bits moved past
// either end are dropped, so no shift by 64 or more reaches the hardware
// shift instructions (whose result is undefined there).
#pragma once

#include <cstdint>

struct BitWindow {
    std::uint64_t low = 0;   // bits 0-63
    std::uint64_t high = 0;  // bits 64-127

    // window |= value << shift; a negative shift drops the value's lowest
    // -shift bits instead (they were consumed before the value arrived).
    void orShifted(std::uint64_t value, long long shift)
    {
        if (shift < 0) {
            low |= shiftDown(value, static_cast<unsigned long long>(-shift));
            return;
        }
        const auto s = static_cast<unsigned long long>(shift);
        if (s >= 128)
            return;
        if (s >= 64) {
            high |= value << (s - 64);
            return;
        }
        low |= value << s;
        if (s != 0)
            high |= value >> (64 - s);
    }

    // window >>= count.
    void shiftRight(unsigned long long count)
    {
        if (count >= 128) {
            low = high = 0;
        } else if (count >= 64) {
            low = high >> (count - 64);
            high = 0;
        } else if (count != 0) {
            low = (low >> count) | (high << (64 - count));
            high >>= count;
        }
    }

private:
    static std::uint64_t shiftDown(std::uint64_t value, unsigned long long count)
    {
        return count >= 64 ? 0 : value >> count;
    }
};
