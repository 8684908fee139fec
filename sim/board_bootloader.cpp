// The FX3 boot loader's vendor requests: RAM download and program start, SPI
// boot flash page writes, sector erase and the flash status byte.
#include "board.h"

#include <cstring>

#include "errorcodes.h"

namespace sim {

namespace {

constexpr uint8_t kRequestRam = 0xA0;          // OUT: RAM write, or start without data
constexpr uint8_t kRequestFlashWrite = 0xC2;   // OUT: wIndex = first page
constexpr uint8_t kRequestFlashErase = 0xC4;   // OUT: wValue 1, wIndex = sector
constexpr uint8_t kRequestFlashStatus = 0xC5;  // IN: one byte, 0 = ready
constexpr uint16_t kEraseCommand = 1;
constexpr size_t kRamPageSize = 4096;

}  // namespace

bool Board::isBootLoaderRequest(bool in, uint8_t bRequest)
{
    if (in)
        return bRequest == kRequestFlashStatus;
    return bRequest == kRequestRam || bRequest == kRequestFlashWrite
           || bRequest == kRequestFlashErase;
}

int Board::bootLoader(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                      uint16_t wLength)
{
    // The loader's buffer holds 2048 bytes; a larger request would show a
    // host that chunks wrongly, so it is refused rather than taken.
    if (wLength > bootMaxRequestBytes)
        return ErrorPipe;

    switch (bRequest) {
    case kRequestRam: {
        const uint32_t address = uint32_t(wIndex) << 16 | wValue;
        if (wLength == 0) {
            entry = address;
            return 0;
        }
        for (uint16_t i = 0; i < wLength; ++i) {
            const uint32_t at = address + i;   // wraps at 4 GiB like the address bus
            std::vector<uint8_t>& page = ramPages[at / kRamPageSize];
            if (page.empty())
                page.assign(kRamPageSize, 0);
            page[at % kRamPageSize] = data[i];
        }
        return wLength;
    }
    case kRequestFlashWrite: {
        const size_t start = size_t(wIndex) * bootPageSize;
        if (start + wLength > flash.size())
            return ErrorPipe;
        // Programming only clears bits; erasing is what sets them again.
        for (uint16_t i = 0; i < wLength; ++i)
            flash[start + i] &= data[i];
        return wLength;
    }
    case kRequestFlashErase: {
        if (wValue != kEraseCommand)
            return wLength;
        const size_t start = size_t(wIndex) * bootSectorSize;
        if (start + bootSectorSize > flash.size())
            return ErrorPipe;
        std::memset(flash.data() + start, 0xFF, bootSectorSize);
        flashBusyLeft = cfg.bootFlashBusyReads;
        return wLength;
    }
    case kRequestFlashStatus: {
        if (wLength == 0)
            return 0;
        const bool busy = flashBusyLeft > 0;
        if (busy)
            --flashBusyLeft;
        data[0] = busy ? 1 : 0;
        return 1;
    }
    default:
        return wLength;
    }
}

std::vector<uint8_t> Board::ramBytes(uint32_t address, size_t n) const
{
    std::vector<uint8_t> bytes(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        const auto page = ramPages.find(at / kRamPageSize);
        if (page != ramPages.end())
            bytes[i] = page->second[at % kRamPageSize];
    }
    return bytes;
}

uint32_t Board::ramWord(uint32_t address) const
{
    const std::vector<uint8_t> b = ramBytes(address, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace sim
