// Shading and pointer mapping of the intensity bar.
#include "intensitymath.h"

#include <algorithm>
#include <cmath>

namespace intensitymath {

double shadeScale(const std::vector<uint32_t> &counts)
{
    uint32_t largest = 0;
    for (uint32_t c : counts)
        largest = std::max(largest, c);
    return largest > 1 ? double(largest) : 1.0;
}

int redShade(uint32_t value, double scale)
{
    return int(double(value) / scale * 255.0 + 0.5);
}

uint32_t elementAt(double position, double extent, uint32_t elementCount)
{
    if (elementCount == 0)
        return 0;
    const double cell = extent / elementCount;
    const double index = std::floor(position + 0.5) / cell;
    // Clamp while still in floating point: converting an out-of-range or
    // NaN double (a pointer far away, a bar of zero size) to an integer is
    // undefined behaviour. Truncation toward zero maps (-1, 0) to 0 anyway.
    if (!(index >= 1.0))
        return 0;
    if (index >= double(elementCount))
        return elementCount - 1;
    return uint32_t(index);
}

}  // namespace intensitymath
