#include "triggerwords.h"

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

void reportLimitedDivider(uint32_t divider, uint32_t &reported, std::ostream &log)
{
    if (!triggerDividerLimited(divider)) {
        reported = 0;
        return;
    }
    if (divider != reported)
        log << dividerLimitLine(divider) << std::endl;
    reported = divider;
}

bool triggerPulseAsymmetric(int divider, int highTime)
{
    return divider >= 2 && (divider % 2 != 0 || highTime != divider / 2);
}

std::vector<uint32_t> triggerWords(uint32_t divider, uint32_t high, bool sourceBits)
{
    const uint64_t d = sentTriggerDivider(divider);
    const uint64_t h = high;
    uint32_t trigger = 0x40000000u;
    if (d > 1) {
        const uint64_t even = d & ~uint64_t(1);
        trigger = 0x40010000u | uint32_t((even / 2 - 1) & 0xFFFF);
    }
    if (sourceBits)
        trigger |= 0x01100000u;
    std::vector<uint32_t> words{trigger};
    if (h > 0 && h < d) {
        words.push_back(0x60000000u | uint32_t(d - h - 1));
        words.push_back(0x70000000u | uint32_t(h - 1));
    }
    return words;
}
