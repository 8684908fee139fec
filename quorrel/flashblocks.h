// The SPI flash behind the FPGA's bridge (target 13): the word blocks that
// carry its transactions and the parsing of its answers. Plain functions, no
// link and no Qt, so that tests can check every word.
//
// A block is a header 0x0D000000 | n (n = words that follow) and items: the
// setup word 0x00000701, or a transaction header 0x10000000 | bytesOut << 12
// | bytesIn followed by the bytes to send, four to a word, first byte in
// bits 0-7. Addresses are 24 bits, sent most significant byte first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flash {

constexpr uint32_t kSetupWord = 0x00000701;
constexpr uint32_t kTimeoutMs = 2000;          // every block and answer

// Serial-flash command bytes.
enum Command : uint8_t {
    PageProgram = 0x02,
    Read = 0x03,
    WriteDisable = 0x04,
    ReadStatus = 0x05,
    WriteEnable = 0x06,
    ChipErase = 0x60,
    ReadId = 0x9F,
    ResetFirst = 0xFF,
    ResetSecond = 0xF0,
};

// The identification answer: JEDEC id and the CFI query bytes.
constexpr uint32_t kIdBytes = 64;
// The one chip the camera carries.
constexpr uint32_t kAcceptedId = 0x012018;
constexpr uint32_t kAcceptedSize = 16777216;   // bytes
constexpr uint32_t kAcceptedPage = 256;        // bytes

// 0x10000000 | bytesOut << 12 | bytesIn.
uint32_t transactionHeader(uint32_t bytesOut, uint32_t bytesIn);
// A block of one transaction sending the single byte command: write enable,
// write disable, chip erase and both reset commands (3 words).
std::vector<uint32_t> commandBlock(uint8_t command);
// Identification: command 0x9F reading 64 bytes (3 words).
std::vector<uint32_t> identifyBlock();
// Status read: setup word, then command 0x05 reading one byte (4 words).
std::vector<uint32_t> statusReadBlock();
// Read of n bytes (1..4095) at the low 24 bits of address (3 words).
std::vector<uint32_t> readBlock(uint32_t address, uint32_t n);
// Write enable and page program of the m bytes at data to address, in one
// block of ceil(m / 4) + 5 words; the unused bytes of the last data word are
// 0xFF (the flash leaves a byte programmed with 0xFF unchanged).
std::vector<uint32_t> programBlock(uint32_t address, const uint8_t* data, uint32_t m);

// The status byte of a one-byte answer: bits 24-31 of its word.
inline uint8_t statusFromAnswer(uint32_t word) { return uint8_t(word >> 24); }
constexpr uint8_t kStatusBusyBit = 0x01;
// Busy (bit 0) with no failure bit (2-7) set: keep polling.
inline bool statusBusy(uint8_t s) { return (s & 0xFD) == 1; }
// Any of bits 2-7: the operation failed.
inline bool statusFailed(uint8_t s) { return (s & 0xFC) != 0; }

// What the identification bytes say.
struct FlashIdentity {
    uint32_t flashId = 0;          // manufacturer << 16 | two device bytes
    unsigned byteProgramLog2Us = 0;
    unsigned pageProgramLog2Us = 0;
    unsigned sectorEraseLog2Ms = 0;
    unsigned chipEraseLog2Ms = 0;
    unsigned pageProgramMaxLog2 = 0; // maximum times: 2^N times the typical ones
    unsigned chipEraseMaxLog2 = 0;
    unsigned sizeLog2 = 0;         // device size, 2^N bytes
    unsigned pageLog2 = 0;         // program page, 2^N bytes
    // 2^N as a 32-bit size, 0 when it does not fit (which no accepted chip
    // reports): a wild answer must not shift past the width.
    uint32_t flashSize() const;
    uint32_t pageSize() const;
    // How long a page program and a chip erase may keep the flash busy
    // before they count as failed: the chip's own maximum time. A chip that
    // reports no times (0) gets the floors below, the time such chips take.
    // A page program is never given less than its floor (a poll on a loaded
    // host can take longer than the chip's few milliseconds); an erase is
    // never waited for beyond the chip's maximum, minutes already.
    int64_t pageBusyLimitMs() const;
    int64_t eraseBusyLimitMs() const;
};
constexpr int64_t kPageBusyFloorMs = 20;
constexpr int64_t kEraseBusyFloorMs = 300000;
// b holds at least kIdBytes bytes.
FlashIdentity parseIdentification(const std::vector<uint8_t>& b);

// 2^exponent in decimal ("128"); exact for 0..63, otherwise the nearest
// floating-point text, so that no report overflows.
std::string powerOfTwoText(int exponent);
// The lines identification prints, from "FPGA flash id: " to "Page size: ".
std::vector<std::string> identityLines(const FlashIdentity& id);

}  // namespace flash
