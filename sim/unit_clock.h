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

class ClockUnit : public Unit {
public:
    explicit ClockUnit(Program program) : program(program) {}
    void onBlock(const std::vector<uint32_t>& block, Board& board) override;

    const ClockState& state() const { return current; }
    bool externalTrigger() const;
    // The three answer words of a status request.
    std::vector<uint32_t> statusWords() const;

private:
    Program program;
    ClockState current;
};

}  // namespace sim
