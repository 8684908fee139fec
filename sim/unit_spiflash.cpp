/*
 * Simulates the SPI bridge and its flash chip. onBlock splits a block into transaction items,
 * gathers each item's outgoing bytes and runs them as one command through transaction. packAnswer
 * then packs any bytes read into answer words. The chip's state is the byte array plus the
 * write-enable, busy-countdown and error fields, and status() derives the status byte from them.
 * Only status reads advance the busy countdown, so a program or erase ends only when the host
 * polls.
 */
#include "unit_spiflash.h"

#include <algorithm>

namespace sim {

namespace {

// The first byte sent in a transaction selects one of these; any other value runs no command.
enum Command : uint8_t {
    WriteDisable = 0x04,
    ReadStatus = 0x05,
    WriteEnable = 0x06,
    PageProgram = 0x02,
    Read = 0x03,
    ChipErase = 0x60,
    ChipEraseAlt = 0xC7,
    ReadId = 0x9F,
};

constexpr size_t kIdBytes = 64;

// The answer words of one transaction's read bytes (see the header).
std::vector<uint32_t> packAnswer(const std::vector<uint8_t>& in)
{
    std::vector<uint32_t> words;
    uint32_t shift = 0;
    int held = 0;
    for (uint8_t b : in) {
        // Each byte enters at the top and moves down eight bits with every later byte. Bytes A, B,
        // C, D give D<<24 | C<<16 | B<<8 | A, and a lone A stays in bits 24-31.
        shift = shift >> 8 | uint32_t(b) << 24;
        if (++held == 4) {
            words.push_back(shift);
            shift = 0;
            held = 0;
        }
    }
    if (held > 0)
        words.push_back(shift);
    return words;
}

}  // namespace

// Memory starts as 2^sizeLog2 bytes of 0xFF, the erased state: 16 MiB for the default chip.
SpiFlashUnit::SpiFlashUnit(const FlashChip& chip)
    : type(chip), bytes(size_t(1) << chip.sizeLog2, 0xFF)
{
}

uint8_t SpiFlashUnit::status() const
{
    const bool busy = busyForEver || busyReads > 0;
    // Error bits stay hidden while busy. Just after a page program, with write enable still set,
    // this gives 0x03.
    return uint8_t((busy ? 0x01 : 0) | (writeEnabled ? 0x02 : 0) | (busy ? 0 : errorBits));
}

std::vector<uint8_t> SpiFlashUnit::identification() const
{
    std::vector<uint8_t> id(kIdBytes, 0);
    id[0] = type.manufacturer;
    id[1] = type.device[0];
    id[2] = type.device[1];
    id[0x10] = 'Q';
    id[0x11] = 'R';
    id[0x12] = 'Y';
    id[0x1F] = type.byteProgramLog2Us;
    id[0x20] = type.pageProgramLog2Us;
    id[0x21] = type.sectorEraseLog2Ms;
    id[0x22] = type.chipEraseLog2Ms;
    id[0x23] = type.byteProgramMaxLog2;
    id[0x24] = type.pageProgramMaxLog2;
    id[0x25] = type.sectorEraseMaxLog2;
    id[0x26] = type.chipEraseMaxLog2;
    id[0x27] = type.sizeLog2;
    id[0x2A] = type.pageLog2;
    id[0x2B] = 0;
    return id;
}

uint32_t SpiFlashUnit::address(const std::vector<uint8_t>& out) const
{
    if (out.size() < 4)
        return 0;
    // Bytes 1-3 form the address, high byte first. The mask works because the size is a power of
    // two and wraps larger addresses. Fewer than four bytes give address 0.
    const uint32_t a = uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
    return a & uint32_t(bytes.size() - 1);
}

void SpiFlashUnit::onBlock(const std::vector<uint32_t>& block, Board& board)
{
    size_t i = 1;
    while (i < block.size()) {
        const uint32_t item = block[i++];
        if ((item >> 28) != 1)
            continue;   // the setup word, or anything the bridge does not run
        // Example: 0x10004002 sends 4 bytes in one data word and reads 2, which are answered as
        // one word.
        const uint32_t bytesOut = (item >> 12) & 0xFFFF;
        const uint32_t bytesIn = item & 0xFFF;
        std::vector<uint8_t> out;
        out.reserve(bytesOut);
        for (uint32_t k = 0; k < bytesOut; ++k) {
            const size_t w = i + k / 4;
            // A block cut short sends what it carries and nothing more.
            if (w >= block.size())
                break;
            out.push_back(uint8_t(block[w] >> (8 * (k % 4))));
        }
        // This skips the data words even when the block ends early; i then passes the end and the
        // loop stops.
        i += (bytesOut + 3) / 4;
        const std::vector<uint8_t> in = transaction(out, bytesIn, board.config());
        // Commands that read nothing, such as write enable or page program, put nothing on the IN
        // queue.
        if (bytesIn > 0)
            board.answerWords(packAnswer(in));
    }
}

std::vector<uint8_t> SpiFlashUnit::transaction(const std::vector<uint8_t>& out, uint32_t bytesIn,
                                               const SimConfig& config)
{
    const bool staysBusy = config.flashStaysBusy;
    // Prefilled with 0xFF, so unknown commands and empty transactions answer 0xFF bytes.
    std::vector<uint8_t> in(bytesIn, 0xFF);
    if (out.empty())
        return in;
    const bool busy = status() & 0x01;
    // Begins a program or erase: it clears the last error and records the error bit this operation
    // will show once it ends.
    const auto startOperation = [&](int reads, uint8_t failure) {
        busyReads = reads;
        busyForEver = staysBusy;
        errorBits = 0;
        failureOfRun = failure;
    };

    switch (out[0]) {
    case ReadStatus:
        for (uint8_t& b : in) {
            // Each byte is taken before its countdown step. After a good page program, a two-byte
            // status read gives 0x03 then 0x00; after a failed one it gives 0x03 then 0x42.
            b = status();
            if (busyReads > 0 && --busyReads == 0 && !busyForEver) {
                // The chip clears write enable when done; a failed
                // operation leaves it set and shows its error bit.
                errorBits = failureOfRun;
                writeEnabled = failureOfRun != 0;
            }
        }
        break;
    case WriteEnable:
        if (!busy)
            writeEnabled = true;
        break;
    case WriteDisable:
        if (!busy)
            writeEnabled = false;
        break;
    case ReadId: {
        const std::vector<uint8_t> id = identification();
        // Bytes past the 64 identification bytes read as 0xFF.
        for (size_t k = 0; k < in.size(); ++k)
            in[k] = k < id.size() ? id[k] : 0xFF;
        break;
    }
    case Read: {
        uint32_t a = address(out);
        for (uint8_t& b : in) {
            b = bytes[a];
            if (config.flashCorruptAt >= 0 && a >= config.flashCorruptAt
                && a < config.flashCorruptAt + config.flashCorruptBytes)
                b ^= 0x01;
            // Reading past the last byte wraps to address 0.
            a = (a + 1) & uint32_t(bytes.size() - 1);
        }
        break;
    }
    case PageProgram: {
        if (busy || !writeEnabled || out.size() < 4)
            break;
        ++programs;
        // Failing programs are counted too: with flashProgramFailsAt 3, the third and every later
        // program fail.
        const bool fails = config.flashProgramFailsAt > 0 && programs >= config.flashProgramFailsAt;
        const uint32_t page = 1u << type.pageLog2;
        const uint32_t a = address(out);
        const uint32_t base = a & ~(page - 1);
        uint32_t column = a & (page - 1);
        // Data beyond the page's end wraps to its start, as on the chip.
        for (size_t k = 4; k < out.size() && !fails; ++k) {
            // AND can only clear bits. With 256-byte pages, address 0xF0 and 32 data bytes fill
            // 0xF0-0xFF, then 0x00-0x0F of the same page.
            bytes[base + column] &= out[k];
            column = (column + 1) & (page - 1);
        }
        startOperation(kProgramBusyReads, fails ? kProgramErrorBit : 0);
        break;
    }
    case ChipErase:
    case ChipEraseAlt:
        if (busy || !writeEnabled)
            break;
        if (!config.flashEraseFails)
            std::fill(bytes.begin(), bytes.end(), uint8_t(0xFF));
        // This keeps at least one busy status read even when the config asks for zero or fewer.
        startOperation(std::max(1, config.flashEraseBusyReads),
                       config.flashEraseFails ? kEraseErrorBit : 0);
        break;
    default:
        break;
    }
    return in;
}

}  // namespace sim
