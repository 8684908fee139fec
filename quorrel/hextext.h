// Lower-case hexadecimal text for the console lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// value in lower-case hexadecimal, at least width digits with leading zeros
// (width 0: no leading zeros).
inline std::string hexText(uint32_t value, int width = 0)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, unsigned(value));
    return text;
}
