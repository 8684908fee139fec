#include "formatters.h"

QString fixed3(double value)
{
    return QString::number(value, 'f', 3);
}

QString formatTime(double ns)
{
    if (ns < 1000)
        return fixed3(ns) + QStringLiteral(" ns");
    if (ns < 1000000)
        return fixed3(ns / 1000) + QStringLiteral(" us");
    return fixed3(ns / 1000000) + QStringLiteral(" ms");
}

QString formatTime(uint64_t ns)
{
    if (ns < 1000)
        return QString::number(ns) + QStringLiteral(" ns");
    return formatTime(double(ns));
}

QString formatFrequency(double hz)
{
    if (hz < 1000)
        return fixed3(hz) + QStringLiteral(" Hz");
    if (hz < 1000000)
        return fixed3(hz / 1000) + QStringLiteral(" kHz");
    return fixed3(hz / 1000000) + QStringLiteral(" MHz");
}

QString triggerFrequencyText(uint32_t kHz)
{
    if (kHz < 1000)
        return QStringLiteral("%1 kHz").arg(kHz);
    return QStringLiteral("%1 MHz").arg(QString::number(double(kHz) / 1000, 'f', 1));
}

QString formatSize(uint64_t bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes <= 1048575)
        return fixed3(double(bytes) / 1024) + QStringLiteral(" kB");
    return fixed3(double(bytes) / 1048576) + QStringLiteral(" MB");
}
