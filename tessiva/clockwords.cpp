/*
 * Looks up reference-clock rows, builds the clock-source word, tests whether the synthesiser needs
 * a new code, and formats the clock status, measured frequency and firmware timestamp as text.
 */
#include "clockwords.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace clockwords {

const ReferenceClock *referenceClock(int index)
{
    if (index < 0 || index >= referenceClockCount)
        return nullptr;
    return &referenceClocks[size_t(index)];
}

uint32_t clockSourceWord(bool external)
{
    return 0x20000000u | (external ? 1u : 0u);
}

bool clockCodeDue(uint32_t codeWord, uint32_t clockStatus)
{
    // Only the low 20 bits are compared: codeWord 0x30020109 is not due when status >> 8 ends in
    // 0x20109.
    return ((codeWord ^ (clockStatus >> 8)) & 0xFFFFF) != 0;
}

bool externalLocked(uint32_t status)
{
    // Both bits must be set: a status of 0x4 alone (locked, not external) gives false.
    return (status & 0x5) == 0x5;
}

std::string statusLog(const ClockStatus &s)
{
    std::ostringstream text;
    // This uses the stream's default formatting, so 50000 kHz prints as 5e+07.
    text << "External frequency: " << double(s.externalKHz) * 1000 << " Hz\n";
    text << "Status: 0x" << std::hex << std::setw(8) << std::setfill('0') << s.status << '\n';
    if (!(s.status & 0x20))
        text << "WARNING: NOT PROGRAMMED\n";
    text << "External: " << ((s.status & 0x1) ? "yes" : "no") << '\n';
    text << "Locked: " << ((s.status & 0x4) ? "yes" : "no");
    return text.str();
}

QString clockFrequencyText(uint32_t externalKHz)
{
    // 33333 kHz gives "33.333".
    return QString::number(double(externalKHz) / 1000, 'f', 3);
}

bool externalClockOff(uint32_t measuredKHz, uint32_t expectedKHz)
{
    // 50400 against 50000 is 0.8 % and passes; 50600 is 1.2 % and is off. An expected value of 0
    // divides to infinity and counts as off.
    return std::fabs(double(measuredKHz) / double(expectedKHz) - 1) > 0.01;
}

QString timestampLog(uint32_t timestamp)
{
    // Lowercase hexadecimal with no padding, so 0x20150723 reads "20150723".
    return QStringLiteral("FPGA timestamp: ") + QString::number(timestamp, 16);
}

}  // namespace clockwords
