/*
 * Picks a unit by comparing the unscaled value against fixed thresholds and divides by that unit's
 * factor; scaled values are written by fixed3 with three decimals, except the trigger frequency's
 * one decimal.
 */
#include "formatters.h"

QString fixed3(double value)
{
    return QString::number(value, 'f', 3);
}

namespace {

// value below 1000 in the unit itself, below 1000000 in thousands, else in
// millions.
QString withUnit(double value, const char *unit, const char *thousand, const char *million)
{
    if (value < 1000)
        return fixed3(value) + QLatin1String(unit);
    if (value < 1000000)
        return fixed3(value / 1000) + QLatin1String(thousand);
    return fixed3(value / 1000000) + QLatin1String(million);
}

}  // namespace

QString formatTime(double ns)
{
    return withUnit(ns, " ns", " us", " ms");
}

QString formatTime(uint64_t ns)
{
    // Integer nanoseconds below 1000 keep whole digits, so 999 gives "999 ns", while 1000 goes on
    // to "1.000 us".
    if (ns < 1000)
        return QString::number(ns) + QStringLiteral(" ns");
    return formatTime(double(ns));
}

QString formatFrequency(double hz)
{
    return withUnit(hz, " Hz", " kHz", " MHz");
}

QString triggerFrequencyText(uint32_t kHz)
{
    if (kHz < 1000)
        return QStringLiteral("%1 kHz").arg(kHz);
    // For example, 1500 kHz gives "1.5 MHz".
    return QStringLiteral("%1 MHz").arg(QString::number(double(kHz) / 1000, 'f', 1));
}

QString formatSize(uint64_t bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    // 1048575 is 1024 * 1024 - 1, so 1536 bytes give "1.500 kB".
    if (bytes <= 1048575)
        return fixed3(double(bytes) / 1024) + QStringLiteral(" kB");
    return fixed3(double(bytes) / 1048576) + QStringLiteral(" MB");
}
