// Target 3: the clock and trigger unit.
//
// Value words (sub-command in the top four bits):
//   0x2...  | e         clock source, e = 1 external reference
//   0x3...  | code      synthesiser setting (low 20 bits kept)
//   0x4...              trigger generator: bit 16 = divide, bits 0-15 =
//                       half period - 1, bits 20 and 24 = trigger source
//   0x6...  | low - 1   trigger low time
//   0x7...  | high - 1  trigger high time
// The block {0x03000003, 0x10000000, 0x00000000, 0x50000000} asks for the
// clock status, answered with three words: the external reference in kHz,
// the status word (bit 0 external clock in use, bit 2 locked, bit 5
// synthesiser programmed, bits 8-27 its setting) and the trigger frequency
// in kHz, which follows the programmed divider and source.
//
// The meaning of the source bits differs between the two firmwares: the
// intensity firmware of Tessiva2 sets them for the external trigger input,
// the firmware of Tessiva for the internal generator.
//
// In Tessiva's firmware the internal generator divides the reference clock
// in use: the external reference when it is selected, otherwise the
// synthesiser's output for the programmed code (kReferenceCodes); before
// any known code it runs from the 100 MHz base clock. The external input is
// measured whichever source is selected.
#pragma once

#include <cstdint>
#include <vector>

#include "board.h"

namespace sim {

struct ClockState {
    bool externalReference = false;
    bool programmed = false;       // no synthesiser setting since power-up
    uint32_t synthCode = 0;        // low 20 bits of the last code word
    uint32_t divider = 1;          // trigger division as programmed
    bool sourceBits = false;       // bits 20 and 24 of the trigger word
    uint32_t lowTime = 0;          // as decoded: word field + 1
    uint32_t highTime = 0;
};

// The board's fixed inputs: a 100 MHz base clock for the trigger generator,
// a 100 MHz oscillator on the external reference input and a 20 kHz signal
// on the external trigger input.
constexpr uint32_t kTriggerBaseKHz = 100000;
constexpr uint32_t kExternalReferenceKHz = 100000;
constexpr uint32_t kExternalTriggerKHz = 20;

// The synthesiser settings of Tessiva's firmware (low 20 bits of a clock
// code word) and the reference frequency each one produces.
struct ReferenceCode {
    uint32_t code;
    uint32_t kHz;
};
constexpr ReferenceCode kReferenceCodes[] = {
    {0x20109, 20000}, {0x50107, 25000}, {0x60105, 33333}, {0x30104, 40000},
    {0x00103, 50000}, {0x70102, 66666}, {0x40304, 80000}, {0x10101, 100000},
};
// The frequency of a synthesiser setting, 0 for a setting not in the table.
uint32_t referenceKHzOfCode(uint32_t code);

class ClockUnit : public Unit {
public:
    explicit ClockUnit(Program program) : program(program) {}
    void onBlock(const std::vector<uint32_t>& block, Board& board) override;

    const ClockState& state() const { return current; }
    bool externalTrigger() const;
    // The three answer words of a status request.
    std::vector<uint32_t> statusWords() const;
    // The reference clock the trigger generator divides, in kHz.
    uint32_t triggerBaseKHz() const;

    // The oscillator on the external reference input, in kHz (tests set
    // other frequencies than kExternalReferenceKHz, 0 for none).
    void setExternalReferenceKHz(uint32_t kHz) { externalKHz = kHz; }
    uint32_t externalReferenceKHz() const { return externalKHz; }

private:
    Program program;
    ClockState current;
    uint32_t externalKHz = kExternalReferenceKHz;
};

}  // namespace sim
