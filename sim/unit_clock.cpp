#include "unit_clock.h"

namespace sim {

namespace {
const std::vector<uint32_t> kStatusRequest = {0x03000003, 0x10000000, 0x00000000, 0x50000000};
constexpr uint32_t kSourceBits = 0x01100000;
}

bool ClockUnit::externalTrigger() const
{
    return program == Program::Tessiva2 ? current.sourceBits : !current.sourceBits;
}

std::vector<uint32_t> ClockUnit::statusWords() const
{
    const bool locked = current.programmed;
    const uint32_t status = (current.externalReference ? 1u : 0u) | (locked ? 4u : 0u)
                            | (current.programmed ? 0x20u : 0u) | (current.synthCode << 8);
    const uint32_t trigger = externalTrigger() ? kExternalTriggerKHz : kTriggerBaseKHz / current.divider;
    return {kExternalReferenceKHz, status, trigger};
}

void ClockUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    if (block == kStatusRequest) {
        board.answerWords(statusWords());
        return;
    }
    for (size_t i = 1; i < block.size(); ++i) {
        const uint32_t word = block[i];
        switch (word >> 28) {
        case 0x2:
            current.externalReference = word & 1;
            break;
        case 0x3:
            current.synthCode = word & 0xFFFFF;
            current.programmed = true;
            break;
        case 0x4:
            current.divider = (word & 0x10000) ? 2 * ((word & 0xFFFF) + 1) : 1;
            current.sourceBits = (word & kSourceBits) == kSourceBits;
            break;
        case 0x6:
            current.lowTime = (word & 0x0FFFFFFF) + 1;
            break;
        case 0x7:
            current.highTime = (word & 0x0FFFFFFF) + 1;
            break;
        default:
            break;
        }
    }
}

}  // namespace sim
