// Words of the TDC engine (target 4) and of the two counter units (targets
// 5 and 6): the configuration that the window sends, and the frame geometry
// it fixes. Plain functions, so tests check them without a window.
//
// Every count that goes into a word is computed in 64 bits and checked
// against the field that carries it: a value that does not fit would spill
// into the sub-command bits (a length of 0 turns 0xB0000000 | (W - 1) into
// 0xFFFFFFFF) and configure something else. Such a word is not built; the
// result says why.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace enginewords {

// System clock in MHz, and the engine's code for it, per reference-clock
// index 0..7 (20, 25, 33, 40, 50, 66, 80, 100 MHz).
constexpr std::array<uint32_t, 8> systemClockMHz = {100, 100, 100, 80, 100, 133, 80, 100};
constexpr std::array<uint32_t, 8> systemClockCode = {1, 1, 1, 3, 1, 0, 3, 1};

// The host's frame buffer: 256 histograms of 512 words.
constexpr uint64_t frameBufferWords = 131072;
constexpr int moduleCount = 256;

// A word, or the reason it cannot be built.
struct Word {
    bool ok = false;
    uint32_t value = 0;
    std::string problem;   // one line, when not ok
};

// prefix | value, when 0 <= value fits in the low `bits` bits; what names
// the value in the problem line.
Word fieldWord(uint32_t prefix, int64_t value, int bits, const char *what);

// The engine word (sub-command 5).
struct EngineSettings {
    uint32_t clockCode = 0;       // systemClockCode of the reference index
    uint64_t lengthBins = 0;      // raw histogram length, doubled in the timestamp modes
    uint64_t segments = 0;        // segments of the correction, 1..8
    bool tdcTrigger = false;      // reference signal "TDC trigger" instead of "REF"
    bool sync = false;            // wait for the reference signal
    bool multiplexerSwitches = false;
    bool memorySwitches = false;
    bool readsMemory = false;
    bool syncOnTdcTrigger = false;
};
Word engineWord(const EngineSettings &s);
// The two counts of the engine word that settings can push out of their
// fields: L / 2 - 1 in 12 bits, segments - 1 in 3 bits.
bool engineLengthFits(uint64_t lengthBins);
bool segmentsFit(uint64_t segments);

// The segment count the engine word carries for the correction object's
// count. A correction that was never set up (no reset, computation or load
// since construction) reports 0 segments so that no raw length matches it,
// while it holds the identity correction of 1 segment: that 1 is what the
// engine gets. Any other count is passed on, to be checked by segmentsFit.
uint64_t engineSegments(uint32_t correctionSegments);

// Histogram length in 32-bit words: 0xB0000000 | (W - 1), W = 1 .. 2^28.
Word histogramLengthWord(uint64_t wordsPerHistogram);

// The module block: header 0x04000100, then the 256 module words from
// module 255 down to module 0. mask: bit i of word g masks pixel 64 g + i.
// globalOffset is 16 bits wide (check it with fieldWord first).
std::vector<uint32_t> moduleBlock(uint32_t globalOffset, int memoryMode, bool compress,
                                  const uint64_t mask[4]);
// The word of one module, as the block carries it.
uint32_t moduleWord(int module, uint32_t globalOffset, int memoryMode, bool compress,
                    const uint64_t mask[4]);

// One pixel's histogram rotation: address, memory select, data, end.
std::array<uint32_t, 4> rotationWords(uint8_t pixel, uint32_t shift);

// The counter timing words for a value (acquisition time / system clock
// MHz): v = value x 100, target 5 gets v >> 8 and target 6 v >> 3 (28 bits).
// Not built when v leaves 32 bits.
struct TimingWords {
    bool ok = false;
    uint32_t target5 = 0;
    uint32_t target6 = 0;
    std::string problem;
};
TimingWords intensityTimingWords(uint32_t value);

// Histograms per frame: every unmasked pixel when the multiplexer
// switches, else the unmasked pixels of the multiplexer group read.
uint32_t histogramCountFor(bool multiplexerSwitches, uint32_t activePixels,
                           const uint32_t activePixelsPerGroup[4], uint32_t multiplexerInit);

// The highest pixel the pixel choice offers for a frame of that many
// histograms. With no histogram in the frame it stays at 0: a maximum of -1
// would drag the spin box's minimum down with it.
int pixelChoiceMaximum(uint32_t histogramCount);

// What decides the histogram length and the frame.
struct FrameInputs {
    int memoryMode = 0;            // 0 histogram, 1 last, 2 first timestamps
    uint32_t rawHistLength = 0;    // items read per pixel (the control's value)
    bool correctionActive = false; // the histograms have the correction's length
    uint32_t correctionOutLength = 0;
    uint32_t histogramCount = 0;
};

// The histogram length and the frame, and whether they can be sent: a
// histogram of 0 words, or a frame larger than the frame buffer, is not.
// A problem is the raw length's, or the correction's when one is active.
struct FramePlan {
    uint64_t lengthBins = 0;        // L of the engine word
    uint64_t wordsPerHistogram = 0; // W
    uint64_t frameWords = 0;        // W x histogramCount
    Word lengthWord;
    bool fits = false;              // lengthWord.ok and the frame fits the buffer
    bool correctionCaused = false;  // a problem comes from the correction's length
    std::string problem;
};
FramePlan planFrame(const FrameInputs &in);

// Whether an active correction stays on through the configuration: it is
// switched off when the raw length no longer matches it or a timestamp mode
// is chosen.
bool correctionStaysActive(bool correctionActive, int memoryMode, uint32_t rawHistLength,
                           uint32_t correctionRawLength);

}  // namespace enginewords
