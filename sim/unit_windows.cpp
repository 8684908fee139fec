/*
 * Decodes target 5's counting-window settings and answers each start word with a generated run.
 * decodeWindowWord updates the WindowSettings in place. A zero word makes onBlock size the run
 * with runWords and build it with simulateRun, which depends only on the settings, the seed and
 * the run index.
 */
#include "unit_windows.h"

#include <algorithm>
#include <iostream>

namespace sim {

namespace {
constexpr uint32_t kField = 0x1FFFFFFF;   // 29-bit argument
}

bool decodeWindowWord(uint32_t word, WindowSettings& s)
{
    const uint32_t field = word & kField;
    // Switching on the top three bits makes both nibbles of a pair decode alike. 0x5FFFFFFF has
    // field 0x1FFFFFFF, and +1 wraps it to 0 windows.
    switch (word >> 29) {
    case 2:  // 0x4 / 0x5
        s.windowCount = (field + 1) & kField;
        return true;
    case 4:  // 0x8 / 0x9
        s.windowLength = (field + 2) & kField;
        return true;
    case 6:  // 0xC / 0xD
        s.startDelay = (field + 1) & kField;
        return true;
    case 1:  // 0x3: flags (0x2 has no meaning here)
        // Nibble 2 shares these three bits and is rejected here.
        if ((word >> 28) != 3)
            return false;
        s.syncStart = field & 1;
        s.restartOnTrigger = (field >> 1) & 1;
        s.readActiveTime = (field >> 2) & 1;
        s.inputDelay = (field >> 8) & 0x1F;
        s.triggerDelay = (field >> 16) & 0x1F;
        return true;
    default:
        return false;
    }
}

uint64_t runWords(const WindowSettings& s)
{
    // Example: 10 windows without active time give 10 x 257 + 1 = 2571 words.
    const uint64_t perWindow = s.readActiveTime ? 513 : 257;
    return uint64_t(s.windowCount) * perWindow + 1;
}

std::vector<uint32_t> simulateRun(const WindowSettings& s, uint32_t seed, uint64_t runIndex)
{
    const PixelModel model(seed);
    // One stream per run: the same run of the same seed always gives the
    // same counts, whatever else the board was asked before.
    std::seed_seq seq{seed, uint32_t(runIndex), uint32_t(runIndex >> 32), 0x5eedu};
    std::mt19937 rng(seq);

    std::vector<uint32_t> words;
    words.reserve(static_cast<size_t>(runWords(s)));
    const double steps = s.windowLength;
    for (uint32_t k = 0; k < s.windowCount; ++k) {
        words.push_back(kWindowLeadMark | (k & 0xFFFFFF));
        const size_t countsAt = words.size();
        // Each count is drawn from a Poisson distribution whose mean is the pixel's events per
        // step times the window length.
        for (int p = 0; p < kPixels; ++p)
            words.push_back(poissonCount(model.eventsPerStep(p) * steps, rng));
        if (s.readActiveTime) {
            for (int p = 0; p < kPixels; ++p) {
                // Active time is the count times kEventHighSteps, capped at the window length: 3
                // events in a 10-step window give 10, not 12.
                const uint64_t high = uint64_t(words[countsAt + size_t(p)]) * kEventHighSteps;
                words.push_back(static_cast<uint32_t>(std::min<uint64_t>(high, s.windowLength)));
            }
        }
    }
    words.push_back(kRunCloseMark | uint32_t(runIndex & 0xFFFFFF));
    return words;
}

void CountingWindowsUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    for (size_t i = 1; i < block.size(); ++i) {
        const uint32_t word = block[i];
        if (word != 0) {
            decodeWindowWord(word, current);
            continue;
        }
        const uint64_t n = runWords(current);
        if (n > kMaxSimulatedRunWords) {
            // The real board would stream this; the simulator cannot hold it.
            std::cerr << "camsim: run of " << n << " words is too large to simulate" << std::endl;
            // runs does not advance here, so the next answered run reuses this index.
            continue;
        }
        board.answerWords(simulateRun(current, board.config().seed, runs));
        ++runs;
    }
}

}  // namespace sim
