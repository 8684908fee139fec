/*
 * Answers each block with its own words, header word dropped.
 */
#include "unit_loopback.h"

namespace sim {

void LoopbackUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    board.answerWords(std::vector<uint32_t>(block.begin() + 1, block.end()));
}

}  // namespace sim
