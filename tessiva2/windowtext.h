// Texts and figures the window derives from its controls and from the
// board's answers. Plain functions: no widgets, no device. The shared forms
// of times and frequencies, and of the measured trigger frequency, are in
// formatters.h.
#pragma once

#include <cstdint>

#include <QString>

// A window length or delay in 10 ns steps as ns, us or ms, 3 decimals.
QString stepsText(int steps);

// Bytes one run returns: 4 x (W x 257 + 1), or 4 x (W x 513 + 1) with the
// active time, W being windowCount limited as the sensor layer limits it.
uint64_t runBytes(int64_t windowCount, bool activeTime);
// A byte count as "%1 B", "%1 kB" or "%1 MB" (the last two 2 decimals).
QString dataSizeText(uint64_t bytes);
