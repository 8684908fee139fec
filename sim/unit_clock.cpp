/*
 * Simulates the clock and trigger unit from the blocks sent to it. onBlock either answers the
 * exact status request or folds each value word after the header into the stored ClockState by its
 * top four bits, so later words overwrite earlier settings. statusWords and triggerBaseKHz derive
 * the reported frequencies from that state, the program the unit was built for and the external
 * reference frequency set by tests.
 */
#include "unit_clock.h"

namespace sim {

namespace {
// The match is on the whole block, so a block with these words plus any other word is decoded as
// settings instead of a query.
const std::vector<uint32_t> kStatusRequest = {0x03000003, 0x10000000, 0x00000000, 0x50000000};
constexpr uint32_t kSourceBits = 0x01100000;
}

// Searches the table in order and returns 0 for any code it does not list.
uint32_t referenceKHzOfCode(uint32_t code)
{
    for (const ReferenceCode& row : kReferenceCodes)
        if (row.code == code)
            return row.kHz;
    return 0;
}

// Only Tessiva follows the selected reference; with code 0x00103 programmed it returns 50000,
// while an unlisted code gives 0 and falls back to 100000.
uint32_t ClockUnit::triggerBaseKHz() const
{
    if (program != Program::Tessiva)
        return kTriggerBaseKHz;
    if (current.externalReference)
        return externalKHz;
    const uint32_t synthesised = current.programmed ? referenceKHzOfCode(current.synthCode) : 0;
    return synthesised != 0 ? synthesised : kTriggerBaseKHz;
}

bool ClockUnit::externalTrigger() const
{
    // The same stored bits mean the external input under Tessiva2 and the internal generator under
    // every other program.
    return program == Program::Tessiva2 ? current.sourceBits : !current.sourceBits;
}

std::vector<uint32_t> ClockUnit::statusWords() const
{
    // The synthesiser's PLL locks once programmed, unless it is told to
    // follow an external reference input that carries no clock.
    const bool locked = current.programmed && (!current.externalReference || externalKHz != 0);
    // With code 0x10101 programmed and the internal reference selected, the status is 0x20 | 4 |
    // 0x1010100 = 0x1010124; the code is already cut to 20 bits, so the shift stays within bits
    // 8-27.
    const uint32_t status = (current.externalReference ? 1u : 0u) | (locked ? 4u : 0u)
                            | (current.programmed ? 0x20u : 0u) | (current.synthCode << 8);
    // The divider is 1 or at least 2, so it is never zero; a divide field of 4999 gives a divider
    // of 10000 and 100000 / 10000 = 10 kHz, with integer division truncating.
    const uint32_t trigger = externalTrigger() ? kExternalTriggerKHz : triggerBaseKHz() / current.divider;
    return {externalKHz, status, trigger};
}

void ClockUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    if (block == kStatusRequest) {
        board.answerWords(statusWords());
        return;
    }
    // Starting at 1 skips the header word, and sub-commands not handled below are ignored.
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
            // Without bit 16 the trigger is not divided; with it, a field of 0 gives a divider of
            // 2.
            current.divider = (word & 0x10000) ? 2 * ((word & 0xFFFF) + 1) : 1;
            // Both source bits must be set; one alone reads as false.
            current.sourceBits = (word & kSourceBits) == kSourceBits;
            break;
        case 0x6:
            // Adding one means a field of 0 gives a time of 1.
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
