// Histogram rotation and pixel mask without a window.
#include "rotationmath.h"

#include <string>

namespace rotation {

int64_t peakBin(const uint32_t *bins, size_t n)
{
    uint32_t largest = 0;
    int64_t peak = -1;
    for (size_t j = 0; j < n; ++j) {
        if (bins[j] > largest) {
            largest = bins[j];
            peak = int64_t(j);
        }
    }
    return peak;
}

uint16_t alignedShift(uint32_t oldShift, int64_t peak, uint32_t length, uint32_t position)
{
    // 64-bit sums: a loaded shift may be any 16-bit value, the peak any bin.
    const uint64_t seen = peak < 0 ? 0 : uint64_t(oldShift) + uint64_t(peak);
    return uint16_t((seen + length - position) % length);
}

std::vector<uint16_t> framePixels(const std::array<uint64_t, groupCount> &maskBits,
                                  bool allGroups, uint32_t group)
{
    std::vector<uint16_t> pixels;
    for (size_t g = 0; g < groupCount; ++g) {
        if (!allGroups && g != group)
            continue;
        for (size_t i = 0; i < pixelsPerGroup; ++i) {
            if (!((maskBits[g] >> i) & 1))
                pixels.push_back(uint16_t(g * pixelsPerGroup + i));
        }
    }
    return pixels;
}

bool alignShifts(std::vector<uint16_t> &shifts, const AlignFrame &frame, uint32_t position)
{
    const uint32_t count = frame.histogramCount;
    if (count == 0 || !frame.histograms)
        return false;
    const uint32_t length = (frame.frameWords / count) * 2;
    if (length == 0)
        return false;
    const uint32_t pos = position % length;
    const std::vector<uint32_t> &data = *frame.histograms;
    for (uint32_t i = 0; i < count && i < frame.pixels.size(); ++i) {
        const size_t first = size_t(i) * length;
        if (first + length > data.size())
            break;
        const uint16_t pixel = frame.pixels[i];
        if (pixel >= shifts.size())
            continue;
        shifts[pixel] = alignedShift(shifts[pixel], peakBin(data.data() + first, length),
                                     length, pos);
    }
    return true;
}

void writeRotationLines(std::ostream &out, const std::vector<uint16_t> &shifts)
{
    for (uint16_t s : shifts)
        out << unsigned(s) << '\n';
}

namespace {

// An unsigned 16-bit decimal without sign: digits only, at most 65535.
bool parseShift(const std::string &token, uint16_t &value)
{
    if (token.empty())
        return false;
    uint32_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint32_t(c - '0');
        if (v > 0xFFFF)
            return false;
    }
    value = uint16_t(v);
    return true;
}

}  // namespace

size_t readRotationValues(std::istream &in, std::vector<uint16_t> &shifts)
{
    size_t read = 0;
    std::string token;
    while (read < shifts.size() && in >> token) {
        uint16_t value = 0;
        if (!parseShift(token, value))
            break;
        shifts[read++] = value;
    }
    return read;
}

size_t loadRotationShifts(std::istream &in, std::vector<uint16_t> &shifts)
{
    const size_t read = readRotationValues(in, shifts);
    for (size_t p = 0; p < read; ++p)
        shifts[p] = appliedShift(shifts[p]);
    return read;
}

MaskState maskFromChecked(const std::vector<bool> &checked)
{
    MaskState state;
    state.activePixels = uint32_t(pixelCount);
    state.activePerGroup.fill(uint32_t(pixelsPerGroup));
    for (size_t p = 0; p < pixelCount && p < checked.size(); ++p) {
        if (!checked[p])
            continue;
        const size_t g = p / pixelsPerGroup;
        --state.activePixels;
        --state.activePerGroup[g];
        state.bits[g] |= uint64_t(1) << (p % pixelsPerGroup);
    }
    return state;
}

}  // namespace rotation
