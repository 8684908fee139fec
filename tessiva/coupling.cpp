/*
 * Derives the coupled figures of the window's controls from one reference-clock row: period length
 * text, time in nanoseconds, preview frequency limit, raw length validity and data size.
 */
#include "coupling.h"

#include <algorithm>

namespace coupling {

const ReferenceRow *referenceRow(int index)
{
    if (index < 0 || index >= int(referenceRows.size()))
        return nullptr;
    return &referenceRows[size_t(index)];
}

QString periodLengthText(const ReferenceRow &row, int refSignalIndex, bool compressed)
{
    if (refSignalIndex != 0)
        return QStringLiteral("N/A");
    // Row 0 gives 2800 bins, or 700 with compression.
    return QString::number(compressed ? row.binsPerPeriod >> 2 : row.binsPerPeriod);
}

double cyclesToNs(int64_t cycles, const ReferenceRow &row)
{
    // At the 80 MHz system clock, 8 cycles are 100 ns.
    return double(cycles) * 1000000000.0 / double(row.systemHz);
}

int previewFrequencyLimit(double windowNs)
{
    const double limit = 1000000000.0 / (4 * windowNs);
    // The negated test also catches NaN and negative limits.
    if (!(limit >= 1))
        return 1;
    if (limit >= 60)
        return 60;
    // A window of 100000000 ns gives 2.5, which is truncated to 2. A window of 1000000 ns gives
    // 250, which is capped at 60.
    return int(limit);
}

bool rawLengthValid(int memoryMode, int length)
{
    if (memoryMode == 0)
        return length >= 16 && length % 2 == 0;
    return length >= 8;
}

uint64_t dataBytes(uint64_t cycles, uint64_t pixels, uint64_t binsPerPixel, int memoryMode)
{
    // 16383 cycles x 256 pixels x 1024 bins x 2 is 8589410304 bytes in histogram mode.
    return 2 * cycles * pixels * binsPerPixel * (memoryMode == 0 ? 1 : 2);
}

}  // namespace coupling
