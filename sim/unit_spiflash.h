// Target 13: the FPGA's SPI bridge with a 16 MiB serial flash behind it.
//
// A block holds items: the setup word 0x00000701 (top four bits 0, taken and
// ignored) or an SPI transaction, header 0x10000000 | bytesOut << 12 |
// bytesIn, followed by ceil(bytesOut / 4) words of bytes to send (first byte
// in bits 0-7). Each transaction is one complete command on the chip. The
// bytes a transaction reads are answered packed into words as the bridge's
// shift register delivers them: four bytes per word, first byte in bits
// 0-7; a last, partly filled word carries its k bytes in its top k bytes (a
// lone status byte arrives in bits 24-31). So a transaction that reads n
// bytes puts ceil(n / 4) words on the IN queue.
//
// The chip: a byte array with the write-in-progress (bit 0) and write-enable
// (bit 1) status bits. Program and erase need a write enable first and can
// only clear bits, as on a real chip; erase sets every byte to 0xFF. An
// operation keeps the busy bit set for a few status reads, so the host's
// polling loops run; with SimConfig::flashStaysBusy it never ends. While busy
// the chip ignores program, erase and write-enable commands. An erase or a
// page program that SimConfig says fails (flashEraseFails,
// flashProgramFailsAt) changes no byte and, once its busy phase is over,
// shows its error bit (0x20 erase, 0x40 program) with write enable still
// set, until the next program or erase begins. With
// SimConfig::flashCorruptAt some bytes read back with bit 0 inverted. Unknown
// commands change nothing; whatever they read is answered with 0xFF bytes,
// so a host never waits for a missing answer.
#pragma once

#include <cstdint>
#include <vector>

#include "board.h"

namespace sim {

// The chips the simulated board can carry: one row is enough here.
struct FlashChip {
    const char* name;
    uint8_t manufacturer;
    uint8_t device[2];
    uint8_t sizeLog2;            // device size, 2^N bytes (CFI byte 0x27)
    uint8_t pageLog2;            // program page, 2^N bytes (CFI bytes 0x2A-0x2B)
    uint8_t byteProgramLog2Us;   // typical times as the CFI query reports them
    uint8_t pageProgramLog2Us;
    uint8_t sectorEraseLog2Ms;
    uint8_t chipEraseLog2Ms;
    // Maximum times, 2^N times the typical ones (CFI bytes 0x23-0x26).
    uint8_t byteProgramMaxLog2;
    uint8_t pageProgramMaxLog2;
    uint8_t sectorEraseMaxLog2;
    uint8_t chipEraseMaxLog2;
};

constexpr FlashChip kFlashChips[] = {
    {"128 Mbit SPI NOR", 0x01, {0x20, 0x18}, 24, 8, 4, 9, 9, 16, 3, 3, 3, 2},
};

class SpiFlashUnit : public Unit {
public:
    // Status reads for which the busy bit stays set after a page program
    // (an erase: SimConfig::flashEraseBusyReads).
    static constexpr int kProgramBusyReads = 1;
    static constexpr uint8_t kEraseErrorBit = 0x20;
    static constexpr uint8_t kProgramErrorBit = 0x40;

    explicit SpiFlashUnit(const FlashChip& chip = kFlashChips[0]);

    void onBlock(const std::vector<uint32_t>& block, Board& board) override;

    const FlashChip& chip() const { return type; }
    // The chip's content, index = flash address; tests may change it.
    std::vector<uint8_t>& memory() { return bytes; }
    uint8_t status() const;
    // The 64 bytes the identification command reads.
    std::vector<uint8_t> identification() const;

private:
    // Runs one command; returns the bytesIn bytes it read.
    std::vector<uint8_t> transaction(const std::vector<uint8_t>& out, uint32_t bytesIn,
                                     const SimConfig& config);
    uint32_t address(const std::vector<uint8_t>& out) const;

    FlashChip type;
    std::vector<uint8_t> bytes;
    bool writeEnabled = false;
    int busyReads = 0;           // status reads left with the busy bit set
    bool busyForEver = false;
    uint8_t failureOfRun = 0;    // error bit the running operation ends with
    uint8_t errorBits = 0;       // shown once the failed operation is over
    int64_t programs = 0;        // page programs the chip took (flashProgramFailsAt)
};

}  // namespace sim
