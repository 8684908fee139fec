#include "unit_counters.h"

namespace sim {

namespace {
constexpr uint32_t kField28 = 0x0FFFFFFF;
}

bool decodeCounterWord(uint32_t word, CounterSettings& s)
{
    const uint32_t field = word & kField28;
    switch (word >> 28) {
    case 0x2:
        s.timing = field;
        break;
    case 0x3:
        s.mode = field;
        break;
    case 0x5:
        s.windowDelay = field;
        break;
    case 0x6:
        s.windowLength = field + 2;
        break;
    default:
        return false;
    }
    ++s.wordsTaken;
    return true;
}

void CounterUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    // The answers of a block go to the IN queue in one piece: a run of
    // 65535 cycles answered window by window would regrow the queue 65536
    // times.
    std::vector<uint32_t> answer;
    for (size_t i = 1; i < block.size(); ++i) {
        if (decodeCounterWord(block[i], current))
            continue;
        // ---- counter read (0x1) and counter run cycles (0x4): answered here ----
        answerCounterWord(block[i], board.config().seed, answer);
    }
    if (!answer.empty())
        board.answerWords(answer);
}

void CounterUnit::answerCounterWord(uint32_t word, uint32_t seed, std::vector<uint32_t>& answer)
{
    constexpr uint32_t kRead = 0x10000000;
    constexpr uint32_t kRunMode = 8;
    const bool answers = word == kRead || (word == 0 && current.mode == kRunMode);
    if (!answers)
        return;
    if (!source || source->windowLength() != current.windowLength)
        source = std::make_unique<CounterSource>(channelCount, current.windowLength, seed);
    source->appendWindow(windows++, answer);
}

}  // namespace sim
