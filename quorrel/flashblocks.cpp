/*
 * Builds the word blocks that carry the SPI flash's transactions, turns the identification answer
 * into a FlashIdentity, and formats what it says. Each block starts with kHeader plus its word
 * count, then transaction headers and the bytes to send. FlashIdentity derives sizes and busy
 * limits from the parsed exponents. The guarded shifts keep an out-of-range exponent from shifting
 * past the integer's width.
 */
#include "flashblocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "fpgatarget.h"

namespace flash {

namespace {

// The target sits in bits 24-31; each block ORs in the number of words that follow it.
constexpr uint32_t kHeader = uint32_t(FpgaTarget::SpiFlash) << 24;

// Command byte and 24-bit address as the first word of a transaction.
uint32_t addressWord(uint8_t command, uint32_t address)
{
    // For command 0x03 at address 0x123456 this gives 0x56341203, so the bytes go out as 03 12 34
    // 56, with the address most significant first.
    return uint32_t(command) | ((address >> 16) & 0xFF) << 8 | ((address >> 8) & 0xFF) << 16
           | (address & 0xFF) << 24;
}

uint32_t pow2OrZero(unsigned n)
{
    // A shift of a 32-bit value by 32 or more is undefined in C++, so such exponents give 0.
    return n < 32 ? uint32_t(1) << n : 0;
}

// The chip's maximum time, 2^(typicalLog2 + maxLog2) units of unitUs
// microseconds, in whole milliseconds; 0 when the chip reports no typical
// time (CFI: 0, not given); wild exponents stop at a day.
int64_t chipMaximumMs(unsigned typicalLog2, unsigned maxLog2, int64_t unitUs)
{
    constexpr int64_t kDayMs = 86400000;
    if (typicalLog2 == 0)
        return 0;
    const unsigned n = typicalLog2 + maxLog2;
    // The n < 40 bound keeps 2^n * unitUs within int64. Example: typical 8 and max 3 with unitUs 1
    // give 2^11 = 2048 us, rounded up to 3 ms.
    const int64_t limit = n < 40 ? ((int64_t(1) << n) * unitUs + 999) / 1000 : kDayMs;
    return std::min(limit, kDayMs);
}

}  // namespace

uint32_t transactionHeader(uint32_t bytesOut, uint32_t bytesIn)
{
    // With bytesOut = 4 and bytesIn = 256 the header is 0x10004100. Excess bits are masked off
    // rather than spilling into the neighbouring field.
    return 0x10000000 | (bytesOut & 0xFFFF) << 12 | (bytesIn & 0xFFF);
}

std::vector<uint32_t> commandBlock(uint8_t command)
{
    return {kHeader | 2, transactionHeader(1, 0), command};
}

std::vector<uint32_t> identifyBlock()
{
    return {kHeader | 2, transactionHeader(1, kIdBytes), ReadId};
}

std::vector<uint32_t> statusReadBlock()
{
    // The count is 3 because the setup word comes before the transaction header and the command.
    return {kHeader | 3, kSetupWord, transactionHeader(1, 1), ReadStatus};
}

std::vector<uint32_t> readBlock(uint32_t address, uint32_t n)
{
    // Four bytes go out: the command and three address bytes.
    return {kHeader | 2, transactionHeader(4, n), addressWord(Read, address)};
}

std::vector<uint32_t> programBlock(uint32_t address, const uint8_t* data, uint32_t m)
{
    // Example: m = 256 gives 64 data words, a 69-word block and a header count of 68.
    const uint32_t dataWords = (m + 3) / 4;
    std::vector<uint32_t> block(dataWords + 5, 0xFFFFFFFF);
    block[0] = kHeader | (dataWords + 4);
    block[1] = transactionHeader(1, 0);
    block[2] = WriteEnable;
    // Bytes out are m + 4: the command, three address bytes and the data. The write enable before
    // it is a transaction of its own in the same block.
    block[3] = transactionHeader(m + 4, 0);
    block[4] = addressWord(PageProgram, address);
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t& w = block[5 + i / 4];
        // Byte i lands in word 5 + i / 4 at bits 8 * (i % 4); byte 5 goes to block[6] bits 8-15.
        const unsigned shift = 8 * (i % 4);
        w = (w & ~(uint32_t(0xFF) << shift)) | uint32_t(data[i]) << shift;
    }
    return block;
}

uint32_t FlashIdentity::flashSize() const
{
    return pow2OrZero(sizeLog2);
}

uint32_t FlashIdentity::pageSize() const
{
    return pow2OrZero(pageLog2);
}

int64_t FlashIdentity::pageBusyLimitMs() const
{
    // A chip reporting a 3 ms maximum still gets the 20 ms floor.
    return std::max(kPageBusyFloorMs, chipMaximumMs(pageProgramLog2Us, pageProgramMaxLog2, 1));
}

int64_t FlashIdentity::eraseBusyLimitMs() const
{
    const int64_t chipMaximum = chipMaximumMs(chipEraseLog2Ms, chipEraseMaxLog2, 1000);
    // A reported erase maximum is used even when it is below the floor; only an unreported one
    // gets the floor.
    return chipMaximum > 0 ? chipMaximum : kEraseBusyFloorMs;
}

FlashIdentity parseIdentification(const std::vector<uint8_t>& b)
{
    FlashIdentity id;
    // A short answer leaves every field 0, so flashSize() and pageSize() return 0.
    if (b.size() < kIdBytes)
        return id;
    id.flashId = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    id.byteProgramLog2Us = b[0x1F];
    id.pageProgramLog2Us = b[0x20];
    id.sectorEraseLog2Ms = b[0x21];
    id.chipEraseLog2Ms = b[0x22];
    id.pageProgramMaxLog2 = b[0x24];
    id.chipEraseMaxLog2 = b[0x26];
    id.sizeLog2 = b[0x27];
    // The page exponent is two bytes, least significant first.
    id.pageLog2 = unsigned(b[0x2A]) | unsigned(b[0x2B]) << 8;
    return id;
}

std::string powerOfTwoText(int exponent)
{
    if (exponent >= 0 && exponent < 64)
        return std::to_string(uint64_t(1) << exponent);
    std::ostringstream text;
    // A negative exponent, such as a size below 2^17 bytes, prints as a fraction: -1 gives "0.5".
    text << std::ldexp(1.0, exponent);
    return text.str();
}

std::vector<std::string> identityLines(const FlashIdentity& id)
{
    char hex[16];
    // Six hex digits, zero padded; the 16-byte buffer also holds eight digits and the terminator.
    std::snprintf(hex, sizeof hex, "%06x", unsigned(id.flashId));
    // The size line subtracts 17 because 2^N bytes are 2^(N+3) bits and a megabit is 2^20 bits;
    // 2^24 bytes print as 128 Mb.
    return {
        std::string("FPGA flash id: ") + hex,
        "Byte program typical time: " + powerOfTwoText(int(id.byteProgramLog2Us)) + " us",
        "Page program typical time: " + powerOfTwoText(int(id.pageProgramLog2Us)) + " us",
        "Sector erase typical time: " + powerOfTwoText(int(id.sectorEraseLog2Ms)) + " ms",
        "Device erase typical time: " + powerOfTwoText(int(id.chipEraseLog2Ms)) + " ms",
        "Device size: " + powerOfTwoText(int(id.sizeLog2) - 17) + " Mb",
        "Page size: " + powerOfTwoText(int(id.pageLog2)) + " bytes",
    };
}

}  // namespace flash
