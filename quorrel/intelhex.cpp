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

bool allHex(const std::string& line, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (hexDigit(line[i]) < 0)
            return false;
    return true;
}

// The value of count digits at pos, all checked to be hexadecimal.
uint32_t field(const std::string& line, size_t pos, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 4 | uint32_t(hexDigit(line[pos + i]));
    return value;
}

// Checks one record and applies it. Sets done at a valid end record. A
// character that is not a hexadecimal digit fails the line: read as 0 it
// could make a damaged record pass its checksum.
HexError readRecord(const std::string& line, uint32_t& extended, std::vector<uint8_t>& image,
                    bool& done)
{
    if (line.size() < 11 || line[0] != ':' || !allHex(line, 1, 3))
        return HexError::InvalidData;
    const uint32_t c = field(line, 1, 2);
    if (line.size() != 2 * c + 11)
        return HexError::InvalidByteCount;
    if (!allHex(line, 3, line.size()))
        return HexError::InvalidData;
    const uint32_t t = field(line, 7, 2);
    if (t != 0 && t != 1 && t != 4)
        return HexError::UnsupportedType;
    const uint32_t a = field(line, 3, 4);
    uint32_t sum = c + (a >> 8) + (a & 0xFF) + t + field(line, line.size() - 2, 2);
    for (uint32_t i = 0; i < c; ++i)
        sum += field(line, 9 + 2 * i, 2);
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
        extended = field(line, 9, 2) << 24 | field(line, 11, 2) << 16;
        return HexError::None;
    }
    const uint64_t start = uint64_t(extended) + a;
    const uint64_t end = start + c;
    if (end > kMaxImageBytes)
        return HexError::TooLarge;
    if (image.size() < end)
        image.resize(size_t(end), 0);
    for (uint32_t i = 0; i < c; ++i)
        image[size_t(start + i)] = uint8_t(field(line, 9 + 2 * i, 2));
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
    std::streambuf* source = in.rdbuf();
    uint32_t extended = 0;
    std::string line;
    line.reserve(kMaxLineChars + 1);
    for (int n = 1;; ++n) {
        // One line, up to its line feed; of a longer line no more than
        // kMaxLineChars + 1 characters are taken, enough to fail it.
        line.clear();
        bool lastLine = true;
        while (line.size() <= kMaxLineChars) {
            const int c = source ? source->sbumpc() : std::char_traits<char>::eof();
            if (c == std::char_traits<char>::eof())
                break;
            ++result.bytesRead;
            if (c == '\n') {
                lastLine = false;
                break;
            }
            line.push_back(char(c));
        }
        if (line.size() > kMaxLineChars)
            lastLine = false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool done = false;
        const HexError error = readRecord(line, extended, image, done);
        if (error != HexError::None) {
            result.error = error;
            result.line = n;
            return result;
        }
        if (done || lastLine) {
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
