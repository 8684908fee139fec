// Words of the clock and trigger unit (target 3) and of the firmware
// timestamp (target 15), and the texts the window makes of their answers.
// Plain functions, so tests check them without a window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QString>

#include "clockstatus.h"
#include "triggerwords.h"

namespace clockwords {

// The reference clocks, indexed by the item index of the reference-clock
// combo box ("20 MHz" .. "100 MHz"): the synthesiser's clock code word and
// the frequency an external reference must have for that setting.
struct ReferenceClock {
    uint32_t codeWord;
    uint32_t expectedKHz;
};
constexpr int referenceClockCount = 8;
constexpr std::array<ReferenceClock, referenceClockCount> referenceClocks = {{
    {0x30020109, 20000},
    {0x30050107, 25000},
    {0x30060105, 33333},
    {0x30030104, 40000},
    {0x30000103, 50000},
    {0x30070102, 66666},
    {0x30040304, 80000},
    {0x30010101, 100000},
}};
// The row of an index, or null outside 0..7 (no item selected).
const ReferenceClock *referenceClock(int index);

// Selects the clock source: the external reference or the internal one.
uint32_t clockSourceWord(bool external);

// Whether the synthesiser must be given codeWord: the setting the last
// status word reports (bits 8-27) is another one.
bool clockCodeDue(uint32_t codeWord, uint32_t clockStatus);

// The external clock is in use and locked (bits 0 and 2).
bool externalLocked(uint32_t status);

// The verbose log entry of a status: its lines separated by line ends, no
// line end after the last.
std::string statusLog(const ClockStatus &s);

// The measured external frequency in MHz, 3 decimals.
QString clockFrequencyText(uint32_t externalKHz);

// More than 1 % away from the expected frequency.
bool externalClockOff(uint32_t measuredKHz, uint32_t expectedKHz);

// Firmware timestamps (build dates in hexadecimal digits) from which on the
// firmware has the trigger high time and the pixel mask, and the choice of
// the synchronisation signal.
constexpr uint32_t highTimeAndMaskFirmware = 0x20150723;
constexpr uint32_t syncSignalFirmware = 0x20150724;

// The log line of a timestamp.
QString timestampLog(uint32_t timestamp);

}  // namespace clockwords
