// Histogram rotation and pixel mask without a window.
#include "rotationmath.h"

#include <algorithm>
#include <string>
#include <string_view>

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

// White space as the C locale has it.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A shift of 0 to maxShift, digits only (no sign), leading zeros allowed.
bool parseShift(std::string_view token, uint16_t &value)
{
    if (token.empty())
        return false;
    uint32_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        // Past the largest shift the value is refused anyway; it must not wrap.
        if (v <= maxShift)
            v = v * 10 + uint32_t(c - '0');
    }
    if (v > maxShift)
        return false;
    value = uint16_t(v);
    return true;
}

// The token as the message shows it: a NUL or another control byte copied
// raw would cut or garble the line in the log, and an invisible one (a
// no-break space) would make a refused value look like a good one.
std::string shownToken(std::string_view token)
{
    constexpr size_t shownBytes = 32;
    static const char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (size_t i = 0; i < token.size() && i < shownBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c > 0x20 && c < 0x7F) {
            shown += char(c);
        } else {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0xF];
        }
    }
    if (token.size() > shownBytes)
        shown += "...";
    return shown;
}

}  // namespace

RotationFileRead readRotationFile(std::istream &in)
{
    RotationFileRead r;
    auto refuse = [&](size_t line, std::string problem) {
        r.line = line;
        r.problem = std::move(problem);
        return r;
    };
    // One byte beyond the bound tells a file that goes on from one that ends there.
    std::string bytes(maxRotationFileBytes + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    const bool goesOn = bytes.size() > maxRotationFileBytes;
    if (goesOn)
        bytes.resize(maxRotationFileBytes);
    const std::string_view text(bytes);

    size_t pos = 0;
    // A byte order mark is invisible in an editor; taken as part of the
    // first value it would refuse a file that looks right.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    if (pos == text.size() && !goesOn)
        return refuse(1, "the file is empty");

    std::vector<uint16_t> shifts;
    shifts.reserve(pixelCount);
    size_t line = 1;
    while (shifts.size() < pixelCount) {
        while (pos < text.size() && isBlank(text[pos])) {
            // CR LF, CR alone and LF alone each end one line.
            if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
                ++pos;
            if (text[pos] == '\n' || text[pos] == '\r')
                ++line;
            ++pos;
        }
        if (pos == text.size())
            break;
        size_t end = pos;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        // A value cut by the bound is not known whole.
        if (end == text.size() && goesOn)
            break;
        const std::string_view token = text.substr(pos, end - pos);
        uint16_t value = 0;
        if (!parseShift(token, value))
            return refuse(line, "line " + std::to_string(line) + " holds \"" + shownToken(token)
                                    + "\", not a shift of 0 to " + std::to_string(maxShift));
        shifts.push_back(value);
        pos = end;
    }
    if (shifts.size() == pixelCount) {
        r.shifts = std::move(shifts);
        return r;
    }
    const std::string found = std::to_string(shifts.size()) + " of " + std::to_string(pixelCount)
                              + " shifts";
    if (goesOn)
        return refuse(line, "the first " + std::to_string(maxRotationFileBytes) + " bytes hold "
                                + found);
    // A line end after the last line starts no line of its own.
    const char last = text.back();
    const size_t lastLine = last == '\n' || last == '\r' ? line - 1 : line;
    return refuse(lastLine, "the file ends after line " + std::to_string(lastLine) + " with "
                                + found);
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
