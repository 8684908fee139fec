// The intensity counters' words: the block of a counter run, stripping its
// answer down to the counters of each cycle, and the two median figures of
// a counter read-out. Plain functions beside the window, so tests check
// them without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace counters {

constexpr size_t pixels = 256;
// One answer of the counter unit: 256 pulse-length sums, 256 pulse counts
// and the cycle word.
constexpr size_t groupWords = 2 * pixels + 1;
// What a run keeps of each cycle: the sums and the counts.
constexpr size_t cycleWords = 2 * pixels;

// Words a run of cycles cycles is answered with: the answer to the start
// plus one per cycle, (cycles + 1) x 513, in 64 bits.
uint64_t runAnswerWords(uint32_t cycles);

// The run block of target 5: header 0x05000000 | (2 + 2 cycles), then
// 0x30000008, 0x00000000, then cycles times the pair 0x40000000,
// 0x00000000. cycles is at most 65535, so the count fits the header's 24
// bits.
std::vector<uint32_t> runBlock(uint32_t cycles);

// Strips a run's answer in one pass, in place: drops the first group (the
// answer to the start) and the cycle word of every following group. words
// holds the (cycles + 1) x 513 words of the answer, of which the first
// received arrived. Only cycles whose group arrived whole are kept, so a
// short run never leaves words that did not come, or the unstripped layout,
// behind as if they were data. Returns the cycles kept; words then holds
// that many x 512 words.
size_t stripRun(std::vector<uint32_t> &words, uint32_t cycles, uint64_t received);

// What a run that did not complete brought, for the Debug log and a remote
// client: "Incomplete intensity run (words are missing): 1126 of 2052 words
// arrived; 1 of 3 cycles arrived whole". cause is "words are missing" for a
// short answer on a healthy link, else the link's own (failureCause: the
// device is missing, the link is blocked, the answers were out of step).
std::string incompleteRunText(int64_t received, uint64_t expected, size_t kept,
                              uint32_t cycles, const std::string &cause);

struct Medians {
    double pulseLength = 0;  // median over the pixels of sum / (count + 1)
    double intensity = 0;    // median over the pixels of count + 1
};

// The figures of one read-out of 256 sums and 256 counts: each the entry at
// index 128 of its 256 values sorted ascending. count + 1 is taken in 64
// bits, so a count of 4294967295 neither wraps to 0 nor divides by it.
Medians readoutMedians(const uint32_t *sums, const uint32_t *counts);

}  // namespace counters
