// The FX3 boot-image loader: image file check, RAM download and start, SPI
// boot flash write and sector erase, all through the boot loader's vendor
// requests.
#include "fx3boot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <thread>

#include "usblink.h"

namespace {

constexpr uint32_t requestTimeoutMs = 5000;
constexpr int32_t maxRequestBytes = 2048;   // the boot loader's buffer
constexpr int32_t flashPageBytes = 256;
constexpr int statusPolls = 10;
constexpr std::chrono::milliseconds statusPollInterval{1000};

constexpr uint8_t vendorOut = 0x40;
constexpr uint8_t vendorIn = 0xC0;
constexpr uint8_t requestRam = 0xA0;
constexpr uint8_t requestFlashWrite = 0xC2;
constexpr uint8_t requestFlashErase = 0xC4;
constexpr uint8_t requestFlashStatus = 0xC5;

constexpr unsigned char imageNoCode = 0x01;      // control byte: no executable code
constexpr unsigned char imageNormalWithChecksum = 0xB0;

// The loader's messages go to standard output, flushed so that they keep
// their place among the link's lines on standard error.
void say(const std::string& text)
{
    std::cout << text << std::flush;
}

uint32_t littleEndianWord(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16
           | uint32_t(bytes[3]) << 24;
}

// Sends one OUT request with a chunk of the caller's bytes. libusb takes a
// writable buffer for both directions, so the chunk is copied rather than
// casting the caller's const away.
int32_t sendChunk(UsbLink& link, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                  const unsigned char* data, int32_t chunk)
{
    std::array<unsigned char, maxRequestBytes> buffer;
    std::memcpy(buffer.data(), data, size_t(chunk));
    return link.controlTransfer(vendorOut, bRequest, wValue, wIndex, buffer.data(),
                                uint16_t(chunk), requestTimeoutMs);
}

}  // namespace

int32_t readFx3Image(const std::filesystem::path& path, unsigned char* buffer, uint32_t& size)
{
    // Only a regular file is an image. A directory opens as a stream on this
    // platform and reports a huge length, and opening a named pipe or a
    // device would wait for a writer or read endless data: each is a file
    // that cannot be opened, told at once, before any open is tried.
    std::error_code error;
    std::ifstream file;
    if (std::filesystem::is_regular_file(path, error))
        file.open(path, std::ios::binary);
    if (!file.is_open()) {
        say("File not found\n");
        return -3;
    }

    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0) {
        say("File not found\n");
        return -3;
    }
    // A length beyond 32 bits is still reported as too large, never wrapped.
    size = uint32_t(std::min<std::streamoff>(length, std::numeric_limits<uint32_t>::max()));
    if (length > std::streamoff(fx3MaxImageBytes)) {
        say("File size exceeds maximum firmware image size\n");
        return -2;
    }
    file.seekg(0, std::ios::beg);

    // Each header field is checked only when it was actually read, so a file
    // shorter than the header fails the check of the first missing field.
    file.read(reinterpret_cast<char*>(buffer), 2);
    if (file.gcount() != 2 || buffer[0] != 'C' || buffer[1] != 'Y') {
        say("Image does not have 'CY' at start. aborting\n");
        return -4;
    }
    file.read(reinterpret_cast<char*>(buffer), 1);
    if (file.gcount() != 1 || (buffer[0] & imageNoCode)) {
        say("Image does not contain executable code\n");
        return -5;
    }
    file.read(reinterpret_cast<char*>(buffer), 1);
    if (file.gcount() != 1 || buffer[0] != imageNormalWithChecksum) {
        say("Not a normal FW binary with checksum\n");
        return -6;
    }

    file.seekg(0, std::ios::beg);
    file.read(reinterpret_cast<char*>(buffer), std::streamsize(size));
    // A file that shrank or failed while being read must not pass as read.
    if (file.gcount() != std::streamsize(size)) {
        say("File not found\n");
        return -3;
    }
    return 0;
}

void fx3DownloadImage(UsbLink& link, const unsigned char* image, uint32_t length)
{
    // Nothing beyond the image, nor beyond the largest image buffer, is ever
    // read: a section whose header or words would reach past it is refused
    // before any of it is sent, and the program is not started.
    const uint64_t end = std::min(length, fx3MaxImageBytes);
    uint64_t position = 4;
    uint32_t checksum = 0;
    while (position < end) {
        const uint64_t rest = end - position;
        if (rest < 8) {
            say("Checksum error in firmware binary\n");
            return;
        }
        const uint32_t count = littleEndianWord(image + position);
        const uint32_t address = littleEndianWord(image + position + 4);

        if (count == 0) {
            if (rest < 12 || littleEndianWord(image + position + 8) != checksum) {
                say("Checksum error in firmware binary\n");
                return;
            }
            const int32_t result = link.controlTransfer(vendorOut, requestRam, address & 0xFFFF,
                                                        address >> 16, nullptr, 0,
                                                        requestTimeoutMs);
            if (result != 0)
                say("Ignored error in control transfer: " + std::to_string(result) + "\n");
            return;
        }

        const uint64_t dataBytes = uint64_t(count) * 4;
        if (rest - 8 < dataBytes) {
            say("Checksum error in firmware binary\n");
            return;
        }
        const unsigned char* words = image + position + 8;
        for (uint32_t i = 0; i < count; ++i)
            checksum += littleEndianWord(words + 4 * uint64_t(i));
        if (fx3RamWrite(link, words, address, int32_t(dataBytes)) != 0) {
            say("Failed to download data to FX3 RAM\n");
            return;
        }
        position += 8 + dataBytes;
    }
}

int32_t fx3RamWrite(UsbLink& link, const unsigned char* data, uint32_t address, int32_t length)
{
    while (length > 0) {
        const int32_t chunk = std::min(length, maxRequestBytes);
        if (sendChunk(link, requestRam, uint16_t(address & 0xFFFF), uint16_t(address >> 16), data,
                      chunk)
            != chunk) {
            say("Vendor write to FX3 RAM failed\n");
            return -1;
        }
        data += chunk;
        address += uint32_t(chunk);
        length -= chunk;
    }
    return 0;
}

int32_t fx3SpiWrite(UsbLink& link, const unsigned char* data, int32_t length)
{
    uint32_t page = 0;
    while (length > 0) {
        const int32_t chunk = std::min(length, maxRequestBytes);
        if (sendChunk(link, requestFlashWrite, 0, uint16_t(page), data, chunk) != chunk) {
            say("Write to SPI flash failed\n");
            return -1;
        }
        data += chunk;
        length -= chunk;
        page += uint32_t(chunk / flashPageBytes);
    }
    return 0;
}

void fx3Sleep(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

int32_t fx3SpiEraseSector(UsbLink& link, uint16_t sector, const Fx3Wait& wait)
{
    if (link.controlTransfer(vendorOut, requestFlashErase, 1, sector, nullptr, 0,
                             requestTimeoutMs)
        != 0) {
        say("SPI sector erase failed\n");
        return -1;
    }
    for (int poll = 0; poll < statusPolls; ++poll) {
        unsigned char status = 0xFF;
        if (link.controlTransfer(vendorIn, requestFlashStatus, 0, 0, &status, 1, requestTimeoutMs)
            != 1) {
            say("SPI status read failed\n");
            return -2;
        }
        wait(statusPollInterval);
        if (status == 0) {
            say("Erased sector " + std::to_string(sector) + " of SPI flash\n");
            return 0;
        }
    }
    say("Timed out on SPI status read\n");
    return -3;
}
