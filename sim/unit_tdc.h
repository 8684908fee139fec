// Target 4: the TDC engine of Tessiva's firmware.
//
// Value words (sub-command in the top four bits):
//   0x1...              the next word of the block is the cycle count of a run
//   0x2... | bits       bits 0-1 multiplexer setting, bit 2 switch the memory
//                       buffers now, bit 3 the next start reads the inactive
//                       buffer back instead of acquiring
//   0x3...              start: a run, or a read-back (bit 3 above)
//   0x4... | fields     TDC module word: bits 0-15 global code offset, bit 16
//                       mode bit, bit 20 pixel masked. A block of module
//                       words carries the modules in descending order: its
//                       first module word is module 255
//   0x5... | fields     engine word (system clock code, histogram length,
//                       segments, reference, sync, the three switches)
//   0x6... | time - 1   acquisition time, in system clock cycles
//   0x7...              end of a memory write
//   0x8... | address    address of the next memory write
//   0x9... | m, n - 1   memory write: memory m in bits 16-27, n entries
//                       follow as data words (3 words per entry of memory 1,
//                       the correction program; 1 word per entry of memory 4,
//                       the histogram rotation), in this block or the next
//   0xA... | n          words the next start sends back
//   0xB... | w - 1      histogram length in 32-bit words
//   0xC... | delay      acquisition delay
// A start is answered with exactly the requested words and then one
// wait-cycle word.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board.h"
#include "correctionmap.h"

namespace sim {

constexpr int kTdcModules = 256;
// The correction memory of the engine holds this many 64-bit entries.
constexpr uint32_t kCorrectionEntries = 12288;

// The configuration the engine keeps, as the host last wrote it. Fields
// hold the words or the values decoded from them; the accessors decode the
// engine word and the module words for the frame generator.
struct TdcState {
    uint32_t engineWord = 0;                       // last sub-command 5 word, whole
    std::array<uint32_t, kTdcModules> moduleWords{};  // index = module = pixel
    uint32_t delay = 0;                            // acquisition delay field
    uint32_t histogramWords = 0;                   // length field + 1; 0 until written
    uint32_t multiplexer = 0;                      // bits 0-1 of the last sub-command 2
    uint32_t acquisitionTime = 0;                  // field + 1; 0 until written
    std::array<uint32_t, kTdcModules> rotationWords{};  // memory 4 entries as written
    std::array<uint64_t, 4> mask{};                // bit i of word g: pixel 64 g + i masked
    std::vector<uint32_t> correctionWords;         // memory 1: 3 words per entry
    CorrectionMap correction;                      // correctionWords decoded
    uint64_t bufferSwitches = 0;                   // "switch buffers now" commands

    // Engine word fields.
    uint32_t systemClockCode() const { return engineWord & 0x3; }
    uint32_t rawLengthBins() const { return 2 * (((engineWord >> 7) & 0xFFF) + 1); }
    uint32_t segments() const { return ((engineWord >> 19) & 0x7) + 1; }
    bool tdcTriggerReference() const { return (engineWord >> 22) & 1; }
    bool syncToReference() const { return (engineWord >> 23) & 1; }
    bool multiplexerSwitches() const { return !((engineWord >> 24) & 1); }
    bool memorySwitches() const { return !((engineWord >> 25) & 1); }
    bool readsMemory() const { return !((engineWord >> 26) & 1); }
    bool syncOnTdcTrigger() const { return (engineWord >> 27) & 1; }

    // Module word fields. The memory mode is carried by the mode bits of
    // modules 0 (timestamps instead of a histogram) and 1 (first instead of
    // last timestamps, or 4:1 compression of a histogram).
    uint32_t globalOffset() const { return moduleWords[0] & 0xFFFF; }
    int memoryMode() const;      // 0 histogram, 1 last timestamps, 2 first timestamps
    bool compressed() const;     // histogram compressed 4:1
    bool masked(int pixel) const { return (mask[size_t(pixel) / 64] >> (pixel % 64)) & 1; }
    // Rotation of a pixel's histogram in bins: the low 10 bits of its entry.
    uint32_t rotation(int pixel) const { return rotationWords[size_t(pixel)] & 0x3FF; }
};

// One start as the host asked for it.
struct TdcRun {
    uint32_t wordsRequested = 0;   // 0xA field
    uint32_t cycles = 1;           // after a 0x1 word; 1 when the block gave none
    bool readBack = false;         // bit 3 of a 0x2 word in the same block
    uint64_t index = 0;            // starts answered before this one
};

class TdcUnit : public Unit {
public:
    void onBlock(const std::vector<uint32_t>& block, Board& board) override;

    const TdcState& state() const { return current; }
    uint64_t startsAnswered() const { return starts; }

private:
    // The answer of one start: exactly run.wordsRequested words, then the
    // wait-cycle word.
    void answerRun(const TdcRun& run, Board& board);
    // A data word of a memory write under way.
    void storeMemoryWord(uint32_t word);
    // Decodes the correction memory again if it changed since.
    void refreshCorrection();

    TdcState current;
    uint64_t starts = 0;
    // The block being read: what its start will do.
    TdcRun pending;
    // A memory write under way; it may span blocks.
    uint32_t address = 0;
    uint32_t memory = 0;
    uint64_t dataWordsLeft = 0;
    uint64_t dataWordsDone = 0;
    bool correctionChanged = false;
};

}  // namespace sim
