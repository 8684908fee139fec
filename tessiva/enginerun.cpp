/*
 * Runs the TDC engine once inside a LinkOperation, in a fixed order: the block is written, then
 * the data words are read, then the single wait-cycle word. EngineAnswer records how far that
 * sequence got.
 */
#include "enginerun.h"

#include <algorithm>
#include <iostream>

#include "acquisitionrun.h"
#include "linkoperation.h"
#include "windowtimes.h"

namespace enginerun {

EngineAnswer runEngine(LinkOperation &op, const std::vector<uint32_t> &block, uint64_t words,
                       void *dst, uint32_t dataTimeoutMs)
{
    EngineAnswer answer;
    const int64_t blockWords = int64_t(block.size());
    // A write counts as sent only when every word of the block went out; otherwise neither read is
    // tried.
    answer.blockSent = op.writeWords(blockWords, block.data(), blockTimeoutMs) == blockWords;
    if (words != 0) {
        const int64_t received =
            answer.blockSent ? op.readWords(int64_t(words), dst, dataTimeoutMs) : 0;
        // A negative read count is recorded as 0 words received.
        answer.received = std::max<int64_t>(received, 0);
        if (uint64_t(answer.received) < words)
            std::cerr << acquisition::shortReadMessage(answer.received, words) << std::endl;
    }
    uint32_t word = 0;
    // This word is read even after a short data read, as long as the block went out.
    answer.waitWordRead = answer.blockSent && op.readWords(1, &word, waitCycleTimeoutMs) == 1;
    if (answer.waitWordRead)
        answer.waitWord = word;
    else
        std::cerr << "Error: Could not read wait cycles." << std::endl;
    return answer;
}

}  // namespace enginerun
