#include "windowtext.h"

#include <algorithm>

#include "formatters.h"

namespace {

constexpr double kStepNs = 10.0;
// The sensor layer limits the window count to 28 bits.
constexpr int64_t kMaxWindowCount = 0x0FFFFFFF;

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

}  // namespace

QString stepsText(int steps)
{
    // Of floating type, so that whole nanoseconds are written with 3
    // decimals too ("990.000 ns").
    return formatTime(steps * kStepNs);
}

uint64_t runBytes(int64_t windowCount, bool activeTime)
{
    const uint64_t w = uint64_t(std::clamp<int64_t>(windowCount, 0, kMaxWindowCount));
    const uint64_t perWindow = activeTime ? 513 : 257;
    return 4 * (w * perWindow + 1);
}

QString dataSizeText(uint64_t bytes)
{
    if (bytes <= 1023)
        return QString("%1 B").arg(bytes);
    if (bytes > 1048575)
        return QString("%1 MB").arg(fixed2(double(bytes) / 1048576));
    return QString("%1 kB").arg(fixed2(double(bytes) / 1024));
}
