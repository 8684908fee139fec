/*
 * Turns a stored trigger divider and high time into what the generator receives. Dividers above
 * largestTriggerDivider + 1 are sent as largestTriggerDivider, and the generator divides by the
 * even value at or below the sent one. The warning, log-line and word-building helpers all share
 * this limit rule, so what is shown agrees with what is sent.
 */
#include "triggerwords.h"

#include <cctype>
#include <limits>

uint32_t sentTriggerDivider(uint32_t divider)
{
    return triggerDividerLimited(divider) ? largestTriggerDivider : divider;
}

bool triggerDividerLimited(uint32_t divider)
{
    return divider > largestTriggerDivider + 1;
}

uint32_t producedTriggerDivider(uint32_t divider)
{
    const uint32_t sent = sentTriggerDivider(divider);
    // Clearing the low bit makes a sent 7 produce 6, so a 1 MHz base gives about 166.7 kHz; 0 and
    // 1 both give 1.
    return sent <= 1 ? 1 : sent & ~uint32_t(1);
}

double producedTriggerFrequency(double base, uint32_t divider)
{
    return base / double(producedTriggerDivider(divider));
}

bool triggerMarked(uint32_t divider, uint32_t high)
{
    if (triggerDividerLimited(divider))
        return true;
    if (divider <= 1)
        return false;
    // Only an even divider with the high time at exactly half, such as 10 with 5, is unmarked; 10
    // with 4, or any odd divider, is marked.
    return divider % 2 != 0 || high != divider / 2;
}

std::optional<uint32_t> parseTriggerDivider(const std::string &stored)
{
    size_t begin = 0;
    size_t end = stored.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(stored[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(stored[end - 1])))
        --end;
    if (begin < end && stored[begin] == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = stored[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
        // The check runs after each digit, so the 64-bit value never exceeds 4294967295 * 10 + 9
        // and cannot wrap, and "4294967296" fails.
        if (value > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    return uint32_t(value);
}

std::string dividerUnreadableLine(const std::string &stored, uint32_t kept)
{
    return "Trigger divider \"" + stored + "\" is not a number from 0 to 4294967295: "
           + std::to_string(kept) + " is kept.";
}

std::string dividerLimitLine(uint32_t divider)
{
    return "Trigger divider " + std::to_string(divider) + " does not fit the trigger word: "
           + std::to_string(largestTriggerDivider) + " is sent.";
}

void reportLimitedDivider(uint32_t divider, uint32_t &reported, std::ostream &log)
{
    if (!triggerDividerLimited(divider)) {
        // Resetting lets the next limited divider be logged again, even one equal to the last.
        reported = 0;
        return;
    }
    if (divider != reported)
        log << dividerLimitLine(divider) << std::endl;
    reported = divider;
}

std::vector<uint32_t> triggerWords(uint32_t divider, uint32_t high, bool sourceBits)
{
    const uint64_t d = sentTriggerDivider(divider);
    const uint64_t h = high;
    uint32_t trigger = 0x40000000u;
    if (d > 1) {
        const uint64_t even = d & ~uint64_t(1);
        // The low 16 bits hold half the even divider less 1, so d = 7 gives 6 and then 2.
        trigger = 0x40010000u | uint32_t((even / 2 - 1) & 0xFFFF);
    }
    if (sourceBits)
        trigger |= 0x01100000u;
    std::vector<uint32_t> words{trigger};
    if (h > 0 && h < d) {
        // With d = 10 and h = 4, these words carry 5 and 3, each count less one.
        words.push_back(0x60000000u | uint32_t(d - h - 1));
        words.push_back(0x70000000u | uint32_t(h - 1));
    }
    return words;
}
