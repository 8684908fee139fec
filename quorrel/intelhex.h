// Intel HEX images: the reader that fills the image buffer from a file's
// text and the writer that turns flash content into records. Pure
// functions; the window opens the files and prints the messages.
//
// Records: ':', count c, 16-bit address a, type t, c data bytes, checksum,
// all as hexadecimal digit pairs (2c + 11 characters). Types 00 (data), 01
// (end of file) and 04 (extended linear address, bits 31-16) only.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace intelhex {

// The checks of a record line, in the order the reader applies them.
enum class HexError {
    None,
    InvalidData,            // shorter than 11 characters, no ':', or a
                            // character that is not a hexadecimal digit
    InvalidByteCount,       // length is not 2c + 11
    UnsupportedType,        // type other than 00, 01, 04
    Checksum,               // bytes do not sum to 0 modulo 256
    InvalidEof,             // end record with a count or an address
    InvalidExtendedAddress, // address record with a count other than 2, or an address
    TooLarge,               // data beyond kMaxImageBytes
};

// An image never outgrows the flash it is written to; a record aimed beyond
// it is refused rather than growing the buffer towards 4 GiB.
constexpr uint64_t kMaxImageBytes = 16777216;

// A record line has at most 2 * 255 + 11 characters. Of a longer line the
// reader keeps no more than this many (which then fails the byte-count
// check), so a damaged file with a line of gigabytes costs no memory.
constexpr size_t kMaxLineChars = 1024;

struct HexReadResult {
    HexError error = HexError::None;
    int line = 0;           // 1-based line of the failed check, 0 on success
    bool endRecord = false; // the reading ended at a valid end record
    uint64_t bytesRead = 0; // characters taken from the input, line ends too
    bool ok() const { return error == HexError::None; }
};

// The message the window prints before the line number, e.g.
// "Checksum error at line ".
const char* errorMessage(HexError error);

// Reads the records of in, line by line, into image, which is emptied
// first. Lines end with a line feed; a carriage return before it is dropped.
// Reading stops successfully at a valid end record, or after a data or
// address record that ends the input without a line feed; an input that
// ends with a line feed but has no end record fails on the empty line after
// it. Reading stops at the failing line: nothing after it is taken from in,
// and image keeps what the lines before it stored. Bytes no record writes
// are 0. Memory: the image and one line of at most kMaxLineChars.
HexReadResult readIntelHex(std::istream& in, std::vector<uint8_t>& image);
// The same for a whole text in memory.
HexReadResult readIntelHex(const std::string& text, std::vector<uint8_t>& image);

// The records of data without its trailing 0xFF bytes: an address record at
// every 64 KiB, data records of 16 bytes (the last one shorter), then the end
// record; upper-case digits, each line ended with '\n'.
std::string writeIntelHex(const std::vector<uint8_t>& data);

}  // namespace intelhex
