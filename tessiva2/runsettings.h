// The counting-window and trigger values of a Tessiva2 settings file (groups
// "Trigger" and "Acquisition"), read one way for the window and for the
// headless run: one file must give one trigger and one set of windows,
// whichever of the two reads it.
#pragma once

#include <cstdint>
#include <ostream>

class QSettings;

// The ranges of the window's controls for these numbers: a stored value is
// limited as the window's control limits it, so that a headless run sends
// what the window would show and send.
struct StoredRange {
    uint32_t low, high;
};
struct StoredRanges {
    StoredRange divider{1, 1048576};
    StoredRange highTime{1, 1048576};
    // The largest count the sensor layer sends (0x0FFFFFFF).
    StoredRange windowCount{1, 268435455};
    StoredRange windowLength{1, 268435455};
    StoredRange startDelay{0, 268435455};
    StoredRange inputDelay{0, 31};
    StoredRange triggerDelay{0, 31};
};
constexpr StoredRanges kStoredRanges{};

// The divider the window's form starts with. A divider that does not read
// as a number keeps the divider in use; where none is in use yet (the
// window's first reading, a headless run) this is the one kept.
constexpr uint32_t kFormDivider = 2;

struct RunSettings {
    bool extTrig = false;
    uint32_t divider = 1;
    uint32_t highTime = 1;
    uint32_t windowCount = 1;
    uint32_t windowLength = 1;
    uint32_t startDelay = 0;
    uint32_t inputDelay = 1;
    uint32_t triggerDelay = 0;
    bool syncStart = false;
    bool restartOnTrigger = false;
    bool readActiveTime = false;
    // The stored divider did not read as a number, so `divider` is the kept
    // one.
    bool dividerKept = false;
};

// Reads both groups of settings (which must be at its top level). A missing
// number reads as divider 1, high time 0, window count 0, window length 0,
// start delay 0, input delay 1, trigger delay 0, a missing flag as false;
// every number, missing or stored, is then limited to kStoredRanges (read
// at full width: 4294967297 must not wrap to 1 first), and one that is no
// whole number reads as 0 before that. A divider that is present but does
// not read as a number from 0 to 4294967295 (text, empty, negative, 2^32 and
// more) is not taken as 0, the fastest trigger: keptDivider is used, and
// one line on log says so.
RunSettings readRunSettings(QSettings& settings, uint32_t keptDivider, std::ostream& log);
