/*
 * Builds a counter run's command block, sizes and strips its answer down to whole cycles, words
 * the report of a run that fell short, and computes the two median figures of one read-out.
 * runAnswerWords sizes the buffer for the answer that follows runBlock. stripRun then compacts
 * that buffer in place, and incompleteRunText reports the kept count it returns.
 */
#include "countermath.h"

#include <algorithm>
#include <array>

namespace counters {

uint64_t runAnswerWords(uint32_t cycles)
{
    // For example, 3 cycles give 4 x 513 = 2052 words.
    return (uint64_t(cycles) + 1) * groupWords;
}

std::string incompleteRunText(int64_t received, uint64_t expected, size_t kept,
                              uint32_t cycles, const std::string &cause)
{
    // A negative received, which reports a failed read, is shown as 0.
    return "Incomplete intensity run (" + cause + "): " + std::to_string(std::max<int64_t>(received, 0))
           + " of " + std::to_string(expected) + " words arrived; " + std::to_string(kept) + " of "
           + std::to_string(cycles) + " cycles arrived whole";
}

std::vector<uint32_t> runBlock(uint32_t cycles)
{
    std::vector<uint32_t> block;
    block.reserve(3 + 2 * size_t(cycles));
    // The count is the number of words after the header: 3 cycles give 0x05000008, followed by 8
    // words.
    block.push_back(0x05000000u | ((2 + 2 * cycles) & 0x00FFFFFFu));
    block.push_back(0x30000008u);
    block.push_back(0x00000000u);
    for (uint32_t c = 0; c < cycles; ++c) {
        block.push_back(0x40000000u);
        block.push_back(0x00000000u);
    }
    return block;
}

size_t stripRun(std::vector<uint32_t> &words, uint32_t cycles, uint64_t received)
{
    // Clamping to the buffer size keeps a received count larger than the buffer from copying past
    // its end.
    const uint64_t arrived = std::min<uint64_t>(received, words.size());
    const uint64_t wholeGroups = arrived / groupWords;
    // The first whole group is the answer to the start, not a cycle.
    const uint64_t kept = std::min<uint64_t>(wholeGroups > 0 ? wholeGroups - 1 : 0, cycles);
    // Cycle k (from 0) moves from group k + 1 to k x 512: always below its
    // source, and never overlapping it, so one forward pass is enough.
    for (uint64_t k = 0; k < kept; ++k) {
        const auto from = words.begin() + std::ptrdiff_t((k + 1) * groupWords);
        // Each copy takes the first 512 words of the group, which leaves behind its final cycle
        // word.
        std::copy(from, from + std::ptrdiff_t(cycleWords), words.begin() + std::ptrdiff_t(k * cycleWords));
    }
    words.resize(size_t(kept * cycleWords));
    return size_t(kept);
}

Medians readoutMedians(const uint32_t *sums, const uint32_t *counts)
{
    std::array<uint64_t, pixels> quotients{};
    std::array<uint64_t, pixels> incremented{};
    for (size_t i = 0; i < pixels; ++i) {
        // Each count + 1 is kept in a separate array, so sorting one array never needs to stay
        // paired with the other.
        incremented[i] = uint64_t(counts[i]) + 1;
        quotients[i] = uint64_t(sums[i]) / incremented[i];
    }
    constexpr size_t middle = pixels / 2;
    // nth_element only puts the middle entry in place, which is all that is read. With 256 values,
    // index 128 is the upper of the two middle values.
    std::nth_element(quotients.begin(), quotients.begin() + middle, quotients.end());
    std::nth_element(incremented.begin(), incremented.begin() + middle, incremented.end());
    Medians m;
    m.pulseLength = double(quotients[middle]);
    m.intensity = double(incremented[middle]);
    return m;
}

}  // namespace counters
