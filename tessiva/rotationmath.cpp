// Histogram rotation and pixel mask without a window.
#include "rotationmath.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "boundedlines.h"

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

// A shift of 0 to maxShift, digits only (no sign, no blanks).
bool parseShift(std::string_view token, uint16_t &value)
{
    if (token.empty() || token.size() > 5)
        return false;
    uint32_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > maxShift)
        return false;
    value = uint16_t(v);
    return true;
}

}  // namespace

RotationFileRead readRotationFile(std::istream &in)
{
    RotationFileRead r;
    std::vector<uint16_t> shifts;
    shifts.reserve(pixelCount);
    auto refuse = [&](size_t line, std::string problem) {
        r.line = line;
        r.problem = std::move(problem);
        return r;
    };
    auto endsAfter = [&](size_t lastLine) {
        return refuse(lastLine, "the file ends after line " + std::to_string(lastLine) + " with "
                                    + std::to_string(shifts.size()) + " of "
                                    + std::to_string(pixelCount) + " shifts");
    };
    BoundedLineReader reader(in, maxRotationLineLength);
    std::string line;
    const char *blanks = " \t\r\v\f";
    while (shifts.size() < pixelCount) {
        if (reader.number() == maxRotationLines)
            return refuse(reader.number() + 1,
                          "the first " + std::to_string(maxRotationLines) + " lines hold "
                              + std::to_string(shifts.size()) + " of "
                              + std::to_string(pixelCount) + " shifts");
        if (!reader.next(line))
            return refuse(reader.number(), "line " + std::to_string(reader.number())
                                               + " is longer than "
                                               + std::to_string(maxRotationLineLength)
                                               + " characters");
        // The end of the stream gives one empty line past the last.
        if (reader.atEnd() && line.empty() && reader.number() == 1)
            return refuse(1, "the file is empty");
        if (reader.atEnd() && line.empty())
            return endsAfter(reader.number() - 1);
        const std::string_view text(line);
        size_t from = text.find_first_not_of(blanks);
        while (from != std::string_view::npos && shifts.size() < pixelCount) {
            const size_t end = std::min(text.find_first_of(blanks, from), text.size());
            const std::string_view token = text.substr(from, end - from);
            uint16_t value = 0;
            if (!parseShift(token, value))
                return refuse(reader.number(), "line " + std::to_string(reader.number())
                                                   + " holds \"" + std::string(token)
                                                   + "\", not a shift of 0 to "
                                                   + std::to_string(maxShift));
            shifts.push_back(value);
            from = text.find_first_not_of(blanks, end);
        }
        if (reader.atEnd() && shifts.size() < pixelCount)
            return endsAfter(reader.number());
    }
    r.shifts = std::move(shifts);
    return r;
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
