#include "windowtext.h"

#include <algorithm>

namespace {

constexpr double kTriggerBaseHz = 100000000.0;
constexpr double kStepNs = 10.0;
// The sensor layer limits the window count to 28 bits.
constexpr int64_t kMaxWindowCount = 0x0FFFFFFF;

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

}  // namespace

QString outputFrequencyText(int divider)
{
    const double f = kTriggerBaseHz / std::max(divider, 1);
    if (f < 1000)
        return QString("%1 Hz").arg(fixed(f, 3));
    if (f < 1000000)
        return QString("%1 kHz").arg(fixed(f / 1000, 3));
    return QString("%1 MHz").arg(fixed(f / 1000000, 3));
}

QString stepsText(int steps)
{
    const double t = steps * kStepNs;
    if (t < 1000)
        return QString("%1 ns").arg(fixed(t, 3));
    if (t < 1000000)
        return QString("%1 us").arg(fixed(t / 1000, 3));
    return QString("%1 ms").arg(fixed(t / 1000000, 3));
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
        return QString("%1 MB").arg(fixed(double(bytes) / 1048576, 2));
    return QString("%1 kB").arg(fixed(double(bytes) / 1024, 2));
}

QString triggerFrequencyText(uint32_t kHz)
{
    if (kHz > 999)
        return QString("%1 MHz").arg(fixed(kHz / 1000.0, 1));
    return QString("%1 kHz").arg(kHz);
}

bool triggerPulseAsymmetric(int divider, int highTime)
{
    return divider >= 2 && (divider % 2 != 0 || highTime != divider / 2);
}
