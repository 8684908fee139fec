// Targets 5 and 6 as Tessiva's firmware has them: the intensity counter
// unit (256 channels, one per pixel) and the second counter unit (8
// channels). Both take the same configuration words:
//   0x2... | timing     timing derived from the acquisition time
//   0x3... | mode       counter unit mode (0x30000006 for counting)
//   0x5... | delay      counting window delay, 10 ns steps
//   0x6... | length - 2 counting window length, 10 ns steps
// Reads, answered with counterdata.h's numbers for the window length set:
//   0x10000000          counter read: channels sums, channels counts, cycle
//                       word (256 + 256 + 1 words on target 5, 8 + 8 + 1 on 6)
//   0x30000008          run mode: from now on every 0x00000000 answers one
//                       window the same way, until another mode word
//   0x40000000          one counting cycle of a run (its 0x00000000 follows)
// A counter run of c cycles {0x30000008, 0, c x (0x40000000, 0)} is thus
// answered with (c + 1) x 513 words on target 5.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "board.h"
#include "counterdata.h"

namespace sim {

struct CounterSettings {
    uint32_t mode = 0;            // low 28 bits of the last mode word
    uint32_t timing = 0;          // low 28 bits of the last timing word
    uint32_t windowDelay = 0;     // 10 ns steps
    uint32_t windowLength = 2;    // 10 ns steps: field + 2
    uint64_t wordsTaken = 0;      // configuration words received
};

// Applies one configuration word; returns false for a word that is not one.
bool decodeCounterWord(uint32_t word, CounterSettings& settings);

class CounterUnit : public Unit {
public:
    // channels: 256 for target 5, 8 for target 6.
    explicit CounterUnit(int channels) : channelCount(channels) {}
    void onBlock(const std::vector<uint32_t>& block, Board& board) override;

    int channels() const { return channelCount; }
    const CounterSettings& settings() const { return current; }
    // Windows answered since the unit was installed; the next answer is the
    // window with this index (counterWindowWords).
    uint64_t windowsAnswered() const { return windows; }

private:
    // A word that is not configuration: a read, or part of a run. Appends
    // its answer, if it has one, to answer.
    void answerCounterWord(uint32_t word, uint32_t seed, std::vector<uint32_t>& answer);

    int channelCount;
    CounterSettings current;
    std::unique_ptr<CounterSource> source;  // for current.windowLength
    uint64_t windows = 0;
};

}  // namespace sim
