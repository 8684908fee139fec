// Loading firmware into the FX3 USB bridge through its boot loader.
//
// An FX3 boot image (all fields little-endian): "CY", an image control byte
// (bit 0 set: no executable code), the image type (0xB0: normal firmware with
// checksum), then sections of {count, address, count data words}; a section
// with count 0 is the last one and holds the program entry address and the
// sum, modulo 2^32, of all data words.
//
// Use: readFx3Image, then fx3DownloadImage with the size it reported (RAM
// boot); or fx3SpiEraseSector for each sector to be written, then
// fx3SpiWrite with the image (flash boot). The link must be open and the
// bridge must run its boot loader. Every request goes through
// UsbLink::controlTransfer with a 5000 ms timeout, so a failing request also
// prints the link's "Error in control transfer: " line on standard error;
// the functions' own progress and error messages go to standard output.
// Everything runs synchronously in the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

class UsbLink;

// The largest image file, in bytes; the image buffer must hold this many.
constexpr uint32_t fx3MaxImageBytes = 0x40000;

// Checks the image file's header and reads the whole file into buffer (at
// least fx3MaxImageBytes bytes). size receives the file's length in bytes
// once it is known. Returns 0 on success, -2 file too large, -3 file cannot
// be opened or read, -4 no "CY" signature, -5 no executable code, -6 not a
// normal firmware binary with checksum. A file too short for a header field
// fails the check of that field.
int32_t readFx3Image(const std::filesystem::path& path, unsigned char* buffer, uint32_t& size);

// Writes the image's sections (length bytes, at most fx3MaxImageBytes are
// read) into the bridge's RAM and, when the checksum of the last section
// matches, starts the program at its entry address. The outcome is only
// reported in messages. A section that reaches beyond the image is refused
// like a checksum mismatch: nothing of it is sent and the program is not
// started.
void fx3DownloadImage(UsbLink& link, const unsigned char* image, uint32_t length);

// Writes length bytes to the bridge's RAM from address on, in requests of at
// most 2048 bytes. Returns 0, or -1 when a request did not move its bytes.
int32_t fx3RamWrite(UsbLink& link, const unsigned char* data, uint32_t address, int32_t length);

// Writes length bytes into the SPI boot flash from page 0 on (pages of 256
// bytes), in requests of at most 2048 bytes. Returns 0, or -1 when a request
// did not move its bytes.
int32_t fx3SpiWrite(UsbLink& link, const unsigned char* data, int32_t length);

// Pauses between the status reads of a sector erase.
using Fx3Wait = std::function<void(std::chrono::milliseconds)>;
// Sleeps the calling thread.
void fx3Sleep(std::chrono::milliseconds duration);

// Erases one sector of the SPI boot flash and polls the flash status up to
// ten times, one second apart (wait, which tests replace so that a busy
// flash does not cost them ten seconds). Returns 0 once the flash reports
// ready, -1 when the erase request failed, -2 when a status read failed, -3
// when the flash was still busy after the tenth read.
int32_t fx3SpiEraseSector(UsbLink& link, uint16_t sector, const Fx3Wait& wait = fx3Sleep);
