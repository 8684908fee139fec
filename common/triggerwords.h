// The trigger generator's words of the clock and trigger unit (target 3),
// as Tessiva and Tessiva2 send them. Plain C++: Tessiva2's headless core
// sends them too.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The trigger word carries half the divider less one in 16 bits: 131072 is
// the largest divider it can hold (131073, odd, divides as 131072). A larger
// divider would wrap into a fast trigger, so it is sent as 131072 instead.
constexpr uint32_t largestTriggerDivider = 131072;
// The divider the trigger generator gets for the one asked for.
uint32_t sentTriggerDivider(uint32_t divider);
// The divider asked for does not fit the trigger word (sentTriggerDivider
// limits it).
bool triggerDividerLimited(uint32_t divider);
// The line that reports a limited divider.
std::string dividerLimitLine(uint32_t divider);
// Writes dividerLimitLine to log when divider is limited and is not the one
// last reported; `reported` keeps that one (0: none), so that the status
// poll, which sends the trigger every 500 ms, reports a divider once.
void reportLimitedDivider(uint32_t divider, uint32_t &reported, std::ostream &log);

// The divider the trigger generator then divides by: the sent divider, an
// odd one less 1 (the trigger word holds half the divider); 1 for 0 and 1.
uint32_t producedTriggerDivider(uint32_t divider);
// The frequency it produces from a base frequency, in the base's unit.
double producedTriggerFrequency(double base, uint32_t divider);
// The trigger page's warning mark: the divider is limited, or the pulse is
// not the symmetric one (an odd divider, or a high time other than half of
// it); never for a divider of 1.
bool triggerMarked(uint32_t divider, uint32_t high);

// A divider as a settings file stores it: a whole number that fits 32 bits
// unsigned, else nullopt (text, a negative number, 2^32 and more). Such a
// divider is not taken as 0, which would run the fastest trigger.
std::optional<uint32_t> parseTriggerDivider(const std::string &stored);
// The line that reports a divider that could not be read, and the one kept.
std::string dividerUnreadableLine(const std::string &stored, uint32_t kept);

// The trigger generator's words for a divider d (at least 1, limited by
// sentTriggerDivider) and a high time h: the trigger word (an odd divider
// divides as the even number below it, sourceBits sets bits 20 and 24),
// then the low and high time words when 0 < h < d. The meaning of the
// source bits is the firmware's: Tessiva's selects the internal generator
// with them, Tessiva2's the external trigger input.
std::vector<uint32_t> triggerWords(uint32_t divider, uint32_t high, bool sourceBits);
