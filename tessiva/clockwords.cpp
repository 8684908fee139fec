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

uint32_t sentTriggerDivider(uint32_t divider)
{
    return triggerDividerLimited(divider) ? largestTriggerDivider : divider;
}

bool triggerDividerLimited(uint32_t divider)
{
    return divider > largestTriggerDivider + 1;
}

std::string dividerLimitLine(uint32_t divider)
{
    return "Trigger divider " + std::to_string(divider) + " does not fit the trigger word: "
           + std::to_string(largestTriggerDivider) + " is sent.";
}

std::vector<uint32_t> triggerWords(uint32_t divider, uint32_t high, bool internalSource)
{
    const uint64_t d = sentTriggerDivider(divider);
    const uint64_t h = high;
    uint32_t trigger = 0x40000000u;
    if (d > 1) {
        const uint64_t even = d & ~uint64_t(1);
        trigger = 0x40010000u | uint32_t((even / 2 - 1) & 0xFFFF);
    }
    if (internalSource)
        trigger |= 0x01100000u;
    std::vector<uint32_t> words{trigger};
    if (h > 0 && h < d) {
        words.push_back(0x60000000u | uint32_t(d - h - 1));
        words.push_back(0x70000000u | uint32_t(h - 1));
    }
    return words;
}

bool clockCodeDue(uint32_t codeWord, uint32_t clockStatus)
{
    return ((codeWord ^ (clockStatus >> 8)) & 0xFFFFF) != 0;
}

bool externalLocked(uint32_t status)
{
    return (status & 0x5) == 0x5;
}

std::string statusLog(const ClockStatus &s)
{
    std::ostringstream text;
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
    return QString::number(double(externalKHz) / 1000, 'f', 3);
}

bool externalClockOff(uint32_t measuredKHz, uint32_t expectedKHz)
{
    return std::fabs(double(measuredKHz) / double(expectedKHz) - 1) > 0.01;
}

QString timestampLog(uint32_t timestamp)
{
    return QStringLiteral("FPGA timestamp: ") + QString::number(timestamp, 16);
}

}  // namespace clockwords
