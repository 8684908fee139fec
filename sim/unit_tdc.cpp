/*
 * Decodes the TDC engine's value words into a TdcState and answers each start with generated frame
 * words. onBlock walks a block once. Data words of a memory write in progress are stored before
 * anything else is decoded, and the word after a 0x1 is taken as the cycle count. All other words
 * are dispatched on their top four bits. Run parameters collect in pending until answerRun uses
 * them at a start, and the correction program is decoded again only when correctionChanged is set.
 */
#include "unit_tdc.h"

#include <iostream>

#include "answers.h"
#include "framegen.h"

namespace sim {

namespace {

constexpr uint32_t kField28 = 0x0FFFFFFF;
constexpr uint32_t kModeBit = 1u << 16;
constexpr uint32_t kMaskBit = 1u << 20;
constexpr uint32_t kCorrectionMemory = 1;
constexpr uint32_t kRotationMemory = 4;
// A start the simulator refuses to answer: it would not fit in memory.
constexpr uint64_t kMaxSimulatedAnswerWords = uint64_t(64) << 20;

// Memories other than 1 count one word per entry.
uint32_t wordsPerEntry(uint32_t memory)
{
    return memory == kCorrectionMemory ? 3 : 1;
}

}  // namespace

int TdcState::memoryMode() const
{
    // With module 0's mode bit clear this gives 0, whatever module 1 holds. With both bits set it
    // gives 2.
    if (!(moduleWords[0] & kModeBit))
        return 0;
    return (moduleWords[1] & kModeBit) ? 2 : 1;
}

bool TdcState::compressed() const
{
    return memoryMode() == 0 && (moduleWords[1] & kModeBit);
}

void TdcUnit::storeMemoryWord(uint32_t word)
{
    // Example: a correction write at address 2, fifth data word (done 4), is entry 3 and is stored
    // at word 10. Words past either memory's end are counted and dropped.
    const uint64_t entry = address + dataWordsDone / wordsPerEntry(memory);
    if (memory == kRotationMemory && entry < kTdcModules) {
        current.rotationWords[size_t(entry)] = word;
    } else if (memory == kCorrectionMemory && entry < kCorrectionEntries) {
        const size_t at = size_t(3 * address + dataWordsDone);
        if (current.correctionWords.size() <= at)
            current.correctionWords.resize(at + 1);
        current.correctionWords[at] = word;
        correctionChanged = true;
    }
    ++dataWordsDone;
    --dataWordsLeft;
}

void TdcUnit::refreshCorrection()
{
    if (!correctionChanged)
        return;
    current.correction = decodeCorrection(current.correctionWords);
    correctionChanged = false;
}

void TdcUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    // Run parameters never carry over between blocks. A block without 0x1 or 0xA words asks for
    // one cycle and zero words.
    pending = TdcRun();
    // Module numbering restarts at 255 in every block, and module words past the 256th in a block
    // are ignored.
    int nextModule = kTdcModules - 1;
    bool cycleCountNext = false;
    for (size_t i = 1; i < block.size(); ++i) {
        const uint32_t word = block[i];
        // A memory write may span blocks, so its data words are taken first, whatever their top
        // bits.
        if (dataWordsLeft > 0) {
            storeMemoryWord(word);
            continue;
        }
        if (cycleCountNext) {
            pending.cycles = word;
            cycleCountNext = false;
            continue;
        }
        switch (word >> 28) {
        case 0x1:
            cycleCountNext = true;
            break;
        case 0x2:
            current.multiplexer = word & 0x3;
            if (word & 0x4)
                ++current.bufferSwitches;
            pending.readBack = (word & 0x8) != 0;
            break;
        case 0x3:
            // ---- run / read-back: the answer of a start ----
            pending.index = starts;
            answerRun(pending, board);
            ++starts;
            // A second start in the same block gets the default parameters again.
            pending = TdcRun();
            break;
        case 0x4:
            if (nextModule >= 0) {
                const int module = nextModule--;
                current.moduleWords[size_t(module)] = word;
                // Example: module 130 sets or clears bit 2 of mask word 2.
                const uint64_t bit = uint64_t(1) << (module % 64);
                uint64_t& group = current.mask[size_t(module / 64)];
                group = (word & kMaskBit) ? (group | bit) : (group & ~bit);
            }
            break;
        case 0x5:
            current.engineWord = word;
            break;
        case 0x6:
            current.acquisitionTime = (word & kField28) + 1;
            break;
        case 0x7:
            // An end word cuts short a write whose entries have not all arrived.
            dataWordsLeft = 0;
            refreshCorrection();
            break;
        case 0x8:
            address = word & kField28;
            break;
        case 0x9:
            memory = (word >> 16) & 0xFFF;
            // Example: 0x90010002 writes 3 entries of memory 1, so 9 data words follow.
            dataWordsLeft = uint64_t((word & 0xFFFF) + 1) * wordsPerEntry(memory);
            dataWordsDone = 0;
            // A correction write from address 0 replaces the whole program; one at another address
            // patches it.
            if (memory == kCorrectionMemory && address == 0) {
                current.correctionWords.clear();
                correctionChanged = true;
            }
            break;
        case 0xA:
            pending.wordsRequested = word & kField28;
            break;
        case 0xB:
            current.histogramWords = (word & kField28) + 1;
            break;
        case 0xC:
            current.delay = word & kField28;
            break;
        default:
            break;
        }
    }
}

void TdcUnit::answerRun(const TdcRun& run, Board& board)
{
    const uint64_t n = uint64_t(answerLength(*answerRow(AnswerKind::TdcRead), run.wordsRequested));
    // The start is still counted in starts, though nothing is answered.
    if (n > kMaxSimulatedAnswerWords) {
        // The real board would stream this; the simulator cannot hold it.
        std::cerr << "camsim: answer of " << n << " words is too large to simulate" << std::endl;
        return;
    }
    // A program written without its end word is applied all the same.
    refreshCorrection();
    // The requested words, then the wait-cycle word.
    const FrameRequest request{run.wordsRequested, run.cycles, run.readBack, run.index};
    const SimConfig& config = board.config();
    std::vector<uint32_t> words =
        generateFrameWords(current, request, config.seed, config.uniformLight);
    words.push_back(waitCycleWord(current, request, config.seed));
    board.answerWords(words);
}

}  // namespace sim
