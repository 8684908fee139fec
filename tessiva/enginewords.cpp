/*
 * Builds the 32-bit command words for the TDC engine and the counter units, each a fixed prefix in
 * the top bits with fields ORed in below it. Counts that could overflow their fields are
 * range-checked first; a failing check returns ok false with a problem line instead of a value.
 * planFrame derives the frame geometry and its length word through histogramLengthWord, and
 * moduleBlock repeats moduleWord for each of the 256 modules.
 */
#include "enginewords.h"

#include <string>

#include "rotationmath.h"

namespace enginewords {

namespace {

bool bit(const uint64_t mask[4], int pixel)
{
    // Example: pixel 130 reads bit 2 of mask[2].
    return (mask[pixel / 64] >> (pixel % 64)) & 1;
}

std::string number(uint64_t v)
{
    return std::to_string(v);
}

}  // namespace

Word fieldWord(uint32_t prefix, int64_t value, int bits, const char *what)
{
    Word w;
    // For 28 bits the limit is 2^28 - 1 = 268435455.
    const int64_t limit = (int64_t(1) << bits) - 1;
    if (value < 0 || value > limit) {
        w.problem = std::string(what) + " " + std::to_string(value) + " does not fit in " +
                    number(uint64_t(bits)) + " bits: not sent.";
        return w;
    }
    w.ok = true;
    w.value = prefix | uint32_t(value);
    return w;
}

bool engineLengthFits(uint64_t lengthBins)
{
    // Below 2 bins, L / 2 - 1 would wrap around; 8193 bins still fit because L / 2 truncates to
    // 4096, giving 4095 in 12 bits.
    return lengthBins >= 2 && lengthBins / 2 <= 4096;
}

bool segmentsFit(uint64_t segments)
{
    return segments >= 1 && segments <= 8;
}

uint64_t engineSegments(uint32_t correctionSegments)
{
    return correctionSegments == 0 ? 1 : correctionSegments;
}

Word engineWord(const EngineSettings &s)
{
    Word w;
    if (!engineLengthFits(s.lengthBins)) {
        w.problem = "Histogram length of " + number(s.lengthBins) +
                    " bins does not fit the engine word: not sent.";
        return w;
    }
    if (!segmentsFit(s.segments)) {
        w.problem = "Segment count " + number(s.segments) +
                    " outside 1 to 8: engine word not sent.";
        return w;
    }
    if (s.clockCode > 3) {
        w.problem = "System clock code " + number(s.clockCode) + " does not fit: engine word not sent.";
        return w;
    }
    // Layout: clock code in bits 0-1, L / 2 - 1 in bits 7-18, segments - 1 in bits 19-21, flags in
    // bits 22-27. Example: 1024 bins, 1 segment, code 1, every flag true gives 0x5000FF81.
    uint32_t v = 0x50000000u | s.clockCode;
    v |= uint32_t(s.lengthBins / 2 - 1) << 7;
    v |= uint32_t(s.segments - 1) << 19;
    v |= uint32_t(s.tdcTrigger) << 22;
    v |= uint32_t(s.sync) << 23;
    // These three bits are set when the feature is off.
    v |= uint32_t(!s.multiplexerSwitches) << 24;
    v |= uint32_t(!s.memorySwitches) << 25;
    v |= uint32_t(!s.readsMemory) << 26;
    v |= uint32_t(s.syncOnTdcTrigger) << 27;
    w.ok = true;
    w.value = v;
    return w;
}

Word histogramLengthWord(uint64_t wordsPerHistogram)
{
    // Checked before the subtraction, since W - 1 would wrap to the largest uint64_t.
    if (wordsPerHistogram == 0) {
        Word w;
        w.problem = "Histogram length of 0 words: not sent.";
        return w;
    }
    if (wordsPerHistogram > (uint64_t(1) << 28)) {
        Word w;
        w.problem = "Histogram length of " + number(wordsPerHistogram) +
                    " words does not fit in 28 bits: not sent.";
        return w;
    }
    // The checks above state the problem in W rather than in the W - 1 that fieldWord would print.
    return fieldWord(0xB0000000u, int64_t(wordsPerHistogram - 1), 28, "Histogram length");
}

uint32_t moduleWord(int module, uint32_t globalOffset, int memoryMode, bool compress,
                    const uint64_t mask[4])
{
    // Indexed by module % 4: modules 0, 4, 8 … use the first entry, modules 1, 5, 9 … the second,
    // and the other two positions never set bit 16.
    const bool p[4] = {memoryMode != 0, memoryMode == 2 || (memoryMode == 0 && compress),
                       false, false};
    return 0x40000000u | (globalOffset & 0xFFFF) | uint32_t(p[module % 4]) << 16 |
           uint32_t(bit(mask, module)) << 20;
}

std::vector<uint32_t> moduleBlock(uint32_t globalOffset, int memoryMode, bool compress,
                                  const uint64_t mask[4])
{
    std::vector<uint32_t> block;
    block.reserve(moduleCount + 1);
    // With 256 modules the header is 0x04000100, followed by 256 module words.
    block.push_back(0x04000000u | moduleCount);
    for (int module = moduleCount - 1; module >= 0; --module)
        block.push_back(moduleWord(module, globalOffset, memoryMode, compress, mask));
    return block;
}

std::array<uint32_t, 4> rotationWords(uint8_t pixel, uint32_t shift)
{
    uint32_t data = rotation::appliedShift(shift);
    // Shifts of 0 and 1 (in the low 10 bits) carry bit 10 as well, the
    // form in which the engine takes them.
    if ((shift & 0x3FE) == 0)
        data |= 0x400;
    return {0x80000000u | pixel, 0x90040000u, data, 0x70000000u};
}

TimingWords intensityTimingWords(uint32_t value)
{
    TimingWords t;
    // Computed in 64 bits so value × 100 cannot overflow. Example: value 100 gives v = 10000,
    // target 5 gets 39 and target 6 gets 1250.
    const uint64_t v = uint64_t(value) * 100;
    if (v > 0xFFFFFFFFu) {
        t.problem = "Counter timing " + number(v) + " does not fit in 32 bits: not sent.";
        return t;
    }
    t.ok = true;
    t.target5 = 0x20000000u | uint32_t(v >> 8);
    // v >> 3 can reach 29 bits, so the mask keeps it out of the prefix; v >> 8 needs no mask,
    // since v fits in 32 bits.
    t.target6 = 0x20000000u | uint32_t((v >> 3) & 0x0FFFFFFF);
    return t;
}

uint32_t histogramCountFor(bool multiplexerSwitches, uint32_t activePixels,
                           const uint32_t activePixelsPerGroup[4], uint32_t multiplexerInit)
{
    // The & 3 keeps the group index within the four-entry array.
    return multiplexerSwitches ? activePixels : activePixelsPerGroup[multiplexerInit & 3];
}

int pixelChoiceMaximum(uint32_t histogramCount)
{
    return int(std::max<uint32_t>(histogramCount, 1)) - 1;
}

FramePlan planFrame(const FrameInputs &in)
{
    FramePlan plan;
    // Example: raw length 1024 in a timestamp mode gives 2048 bins and W = 1024; 256 histograms
    // then make 262144 words, more than the 131072-word buffer.
    plan.lengthBins = uint64_t(in.rawHistLength) * (in.memoryMode != 0 ? 2 : 1);
    plan.correctionCaused = in.correctionActive;
    plan.wordsPerHistogram = (in.correctionActive ? uint64_t(in.correctionOutLength)
                                                  : plan.lengthBins) / 2;
    plan.frameWords = plan.wordsPerHistogram * in.histogramCount;
    plan.lengthWord = histogramLengthWord(plan.wordsPerHistogram);
    // The length word is checked first, so W = 0 is reported even when the frame would also be too
    // large.
    if (!plan.lengthWord.ok) {
        plan.problem = plan.lengthWord.problem;
        return plan;
    }
    if (plan.frameWords > frameBufferWords) {
        plan.problem = "Frame of " + number(plan.frameWords) +
                       " words is larger than the frame buffer of " + number(frameBufferWords) +
                       " words: histogram length not sent.";
        return plan;
    }
    plan.fits = true;
    return plan;
}

bool correctionStaysActive(bool correctionActive, int memoryMode, uint32_t rawHistLength,
                           uint32_t correctionRawLength)
{
    return correctionActive && memoryMode == 0 && rawHistLength == correctionRawLength;
}

}  // namespace enginewords
