/*
 * Answers each zero value word with SimConfig::firmwareTimestamp as four bytes, lowest first;
 * other words get no answer.
 */
#include "unit_timestamp.h"

namespace sim {

void TimestampUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    for (size_t i = 1; i < block.size(); ++i) {
        if (block[i] != 0)
            continue;
        const uint32_t t = board.config().firmwareTimestamp;
        board.answerBytes({uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)});
    }
}

}  // namespace sim
