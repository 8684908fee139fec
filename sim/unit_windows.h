// Target 5 as the intensity firmware of Tessiva2 has it: counting windows.
//
// Value words (sub-command in the top bits, 29-bit argument fields):
//   0x40000000 | (count - 1)     number of windows
//   0x80000000 | (length - 2)    window length, 10 ns steps
//   0xC0000000 | (delay - 1)     delay of the first window
//   0x30000000 | flags           trigger delay << 16, input delay << 8,
//                                active time << 2, restart << 1, sync
//   0x00000000                   start one acquisition
// The argument fields are 29 bits wide and overlap the low bit of the
// nibble, so a host that sends a count of 0 (0x5FFFFFFF) gets 0 windows:
// the decoding adds back what the host subtracted, modulo 2^29.
//
// A start is answered with exactly runWords() words: per window a leading
// word, the 256 edge counts, and with active time 256 more words; then one
// closing word.
#pragma once

#include <cstdint>
#include <vector>

#include "board.h"
#include "pixelmodel.h"

namespace sim {

struct WindowSettings {
    uint32_t windowCount = 1;    // the registers power up as 0, that is
    uint32_t windowLength = 2;   // one window of 2 steps, delay 1
    uint32_t startDelay = 1;
    uint32_t inputDelay = 0;
    uint32_t triggerDelay = 0;
    bool syncStart = false;
    bool restartOnTrigger = false;
    bool readActiveTime = false;
};

// Applies one value word of target 5 other than the start; returns false
// for a word that is not a configuration word.
bool decodeWindowWord(uint32_t word, WindowSettings& settings);

// Words of one run: windowCount x (257 or 513) + 1, in 64 bits.
uint64_t runWords(const WindowSettings& settings);

// The answer to the runIndex-th start (0 first) for this seed. A pure
// function, so tests can rebuild what the board sent. The unit calls it only
// for runs of at most kMaxSimulatedRunWords words.
std::vector<uint32_t> simulateRun(const WindowSettings& settings, uint32_t seed, uint64_t runIndex);

// Leading and closing words: markers the programs do not interpret.
constexpr uint32_t kWindowLeadMark = 0xA5000000;   // | window index (24 bits)
constexpr uint32_t kRunCloseMark = 0x5A000000;     // | run index (24 bits)
// Each event keeps a pixel's input high for this many steps.
constexpr uint32_t kEventHighSteps = 4;
// A run the simulator refuses to build: it would not fit in memory.
constexpr uint64_t kMaxSimulatedRunWords = uint64_t(64) << 20;

class CountingWindowsUnit : public Unit {
public:
    void onBlock(const std::vector<uint32_t>& block, Board& board) override;

    const WindowSettings& settings() const { return current; }
    uint64_t runsStarted() const { return runs; }

private:
    WindowSettings current;
    uint64_t runs = 0;
};

}  // namespace sim
