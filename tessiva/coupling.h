// What the controls of the main window derive from each other: the texts,
// ranges, warnings and sizes that settingsChanged shows. Plain functions on
// the controls' values, so tests check them without a window.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

namespace coupling {

// One reference clock (index of the reference-clock combo box): the clock
// multipliers shown, the TDC bins per reference period and the frequencies.
struct ReferenceRow {
    const char *refLabel;
    const char *modLabel;
    const char *tdcLabel;
    uint32_t binsPerPeriod;    // 140 bins per 2.5 ns TDC period x the TDC multiplier
    uint64_t referenceHz;
    uint64_t systemHz;
};
constexpr std::array<ReferenceRow, 8> referenceRows = {{
    {"x1, 20MHz", "x5, 100MHz", "x20, 400MHz", 2800, 20000000, 100000000},
    {"x1, 25MHz", "x4, 100MHz", "x16, 400MHz", 2240, 25000000, 100000000},
    {"x1, 33MHz", "x3, 100MHz", "x12, 400MHz", 1680, 33333333, 100000000},
    {"x1, 40MHz", "x2, 80MHz", "x10, 400MHz", 1400, 40000000, 80000000},
    {"x1, 50MHz", "x2, 100MHz", "x8, 400MHz", 1120, 50000000, 100000000},
    {"x1, 66MHz", "x2, 133MHz", "x6, 400MHz", 840, 66666666, 133333333},
    {"x1, 80MHz", "x1, 80MHz", "x5, 400MHz", 700, 80000000, 80000000},
    {"x1, 100MHz", "x1, 100MHz", "x4, 400MHz", 560, 100000000, 100000000},
}};
// The row of an index, or null outside 0..7 (no item selected).
const ReferenceRow *referenceRow(int index);

// The histogram bins per reference period: "N/A" unless the reference
// signal is "REF" (index 0); a quarter with 4:1 compression.
QString periodLengthText(const ReferenceRow &row, int refSignalIndex, bool compressed);

// A count of system clock cycles in nanoseconds.
double cyclesToNs(int64_t cycles, const ReferenceRow &row);

// The highest preview frequency for an acquisition window of windowNs
// (a quarter of the time per frame): 1000000000 / (4 x windowNs), truncated,
// limited to 1 .. 60.
int previewFrequencyLimit(double windowNs);

// The raw histogram length a memory mode allows: at least 16 and even in
// "Histogram" (0), at least 8 in the timestamp modes (the control's range
// keeps the upper end).
bool rawLengthValid(int memoryMode, int length);

// Bytes of pixel data: 2 x cycles x pixels x bins x (2 in the timestamp
// modes), in 64 bits (16383 cycles of 256 pixels of 1024 bins need more
// than 32).
uint64_t dataBytes(uint64_t cycles, uint64_t pixels, uint64_t binsPerPixel, int memoryMode);

}  // namespace coupling
