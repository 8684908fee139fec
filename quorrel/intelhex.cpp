#include "intelhex.h"

#include <algorithm>
#include <sstream>

namespace intelhex {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte of the two digits at pos; -1 when either is not hexadecimal.
int hexByte(const std::string& line, size_t pos)
{
    const int high = hexDigit(line[pos]);
    const int low = hexDigit(line[pos + 1]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// Checks one record and applies it. Sets done at a valid end record. A
// character that is not a hexadecimal digit fails the line: read as 0 it
// could make a damaged record pass its checksum.
HexError readRecord(const std::string& line, uint32_t& extended, std::vector<uint8_t>& image,
                    bool& done)
{
    if (line.size() < 11 || line[0] != ':')
        return HexError::InvalidData;
    const int count = hexByte(line, 1);
    if (count < 0)
        return HexError::InvalidData;
    const uint32_t c = uint32_t(count);
    if (line.size() != 2 * c + 11)
        return HexError::InvalidByteCount;
    // Every byte after the count: address (2), type, data (c), checksum.
    uint8_t bytes[4 + 255 + 1];
    uint32_t sum = c;
    for (uint32_t i = 0; i < c + 4; ++i) {
        const int b = hexByte(line, 3 + 2 * i);
        if (b < 0)
            return HexError::InvalidData;
        bytes[i] = uint8_t(b);
        sum += uint32_t(b);
    }
    const uint32_t a = uint32_t(bytes[0]) << 8 | bytes[1];
    const uint32_t t = bytes[2];
    const uint8_t* data = bytes + 3;
    if (t != 0 && t != 1 && t != 4)
        return HexError::UnsupportedType;
    if (sum % 256 != 0)
        return HexError::Checksum;

    if (t == 1) {
        if (c != 0 || a != 0)
            return HexError::InvalidEof;
        done = true;
        return HexError::None;
    }
    if (t == 4) {
        if (a != 0 || c != 2)
            return HexError::InvalidExtendedAddress;
        extended = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16;
        return HexError::None;
    }
    const uint64_t start = uint64_t(extended) + a;
    const uint64_t end = start + c;
    if (end > kMaxImageBytes)
        return HexError::TooLarge;
    if (image.size() < end)
        image.resize(size_t(end), 0);
    std::copy(data, data + c, image.begin() + std::ptrdiff_t(start));
    return HexError::None;
}

void appendHex(std::string& out, uint32_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(kDigits[(value >> (4 * i)) & 0xF]);
}

}  // namespace

const char* errorMessage(HexError error)
{
    switch (error) {
    case HexError::None:
        return "";
    case HexError::InvalidData:
        return "Invalid data at line ";
    case HexError::InvalidByteCount:
        return "Invalid byte count at line ";
    case HexError::UnsupportedType:
        return "Unsupported record type at line ";
    case HexError::Checksum:
        return "Checksum error at line ";
    case HexError::InvalidEof:
        return "Invalid EOF record at line ";
    case HexError::InvalidExtendedAddress:
        return "Invalid extended address record at line ";
    case HexError::TooLarge:
        return "Data beyond the flash size at line ";
    }
    return "";
}

HexReadResult readIntelHex(std::istream& in, std::vector<uint8_t>& image)
{
    image.clear();
    HexReadResult result;
    uint32_t extended = 0;
    // One line, up to its line feed; of a longer line no more than
    // kMaxLineChars + 1 characters are taken, enough to fail it.
    char buffer[kMaxLineChars + 2];
    std::string line;
    for (int n = 1;; ++n) {
        in.getline(buffer, sizeof buffer);
        const size_t got = size_t(in.gcount());
        result.bytesRead += got;
        // End of the input: no line feed was taken. A line too long for the
        // buffer: none either, and the line fails below. Otherwise the line
        // feed was taken and is not part of the line.
        const bool lastLine = in.eof() || in.bad();
        const bool tooLong = !lastLine && in.fail();
        line.assign(buffer, lastLine || tooLong ? got : got - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool done = false;
        const HexError error = readRecord(line, extended, image, done);
        if (error != HexError::None) {
            result.error = error;
            result.line = n;
            return result;
        }
        if (done || lastLine || tooLong) {
            result.endRecord = done;
            return result;
        }
    }
}

HexReadResult readIntelHex(const std::string& text, std::vector<uint8_t>& image)
{
    std::istringstream in(text);
    return readIntelHex(in, image);
}

std::string writeIntelHex(const std::vector<uint8_t>& data)
{
    size_t length = data.size();
    while (length > 0 && data[length - 1] == 0xFF)
        --length;

    std::string out;
    // 45 characters for a full record of 16 bytes, plus the address records.
    out.reserve(length / 16 * 44 + length / 65536 * 16 + 64);
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i % 65536 == 0) {
            const uint32_t upper = uint32_t(i >> 16);
            out += ":02000004";
            appendHex(out, upper, 4);
            appendHex(out, (0x100 - ((0x02 + 0x04 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF, 2);
            out += '\n';
        }
        if (i % 16 == 0) {
            const uint32_t count = length - i > 15 ? 16 : uint32_t(length - i);
            const uint32_t address = uint32_t(i & 0xFFFF);
            out += ':';
            appendHex(out, count, 2);
            appendHex(out, address, 4);
            out += "00";
            sum = count + (address >> 8) + (address & 0xFF);
        }
        appendHex(out, data[i], 2);
        sum += data[i];
        if (i % 16 == 15) {
            appendHex(out, (0x100 - (sum & 0xFF)) & 0xFF, 2);
            out += '\n';
        }
    }
    if (length % 16 != 0) {
        appendHex(out, (0x100 - (sum & 0xFF)) & 0xFF, 2);
        out += '\n';
    }
    out += ":00000001FF\n";
    return out;
}

}  // namespace intelhex
