// The Intel HEX reader and writer.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "imagefile.h"
#include "intelhex.h"

using intelhex::HexError;
using Bytes = std::vector<uint8_t>;

namespace {

intelhex::HexReadResult read(const std::string& text, Bytes& image)
{
    // Runs the reader on an in-memory string; its result and image are what the tests check.
    return intelhex::readIntelHex(text, image);
}

}  // namespace

TEST(IntelHexReader, AcceptsRecords)
{
    struct Case {
        const char* what;
        std::string text;
        size_t size;
        // Spot checks only: each pair gives an image index and its expected byte, not the whole
        // image.
        std::vector<std::pair<size_t, uint8_t>> bytes;   // index, value
    };
    const Case cases[] = {
        {"three bytes", ":03000000010203F7\n:00000001FF\n", 3, {{0, 1}, {1, 2}, {2, 3}}},
        {"lower-case digits", ":03000000010203f7\n:00000001ff\n", 3, {{2, 3}}},
        {"CR LF line ends", ":03000000010203F7\r\n:00000001FF\r\n", 3, {{0, 1}}},
        {"record at 0x10 leaves zeros below", ":0200100041426B\n:00000001FF\n", 0x12,
         {{0, 0}, {15, 0}, {0x10, 0x41}, {0x11, 0x42}}},
        {"last line without line feed", ":03000000010203F7", 3, {{1, 2}}},
        {"nothing read after the end record", ":00000001FF\ngarbage\n", 0, {}},
    };
    for (const Case& c : cases) {
        Bytes image;
        const intelhex::HexReadResult r = read(c.text, image);
        ASSERT_TRUE(r.ok()) << c.what << ": " << intelhex::errorMessage(r.error) << r.line;
        EXPECT_EQ(image.size(), c.size) << c.what;
        for (const auto& [index, value] : c.bytes)
            EXPECT_EQ(image.at(index), value) << c.what << " at " << index;
    }

    // An extended address record moves the data records after it up.
    Bytes image;
    // Type 04 sets the upper 16 address bits to 0x0001, so the byte 0x99 at offset 0 lands at
    // 0x10000, giving a size of 0x10001 (checksum 02+04+01 is 0x07, so F9).
    const intelhex::HexReadResult r = read(":020000040001F9\n:0100000099" "66\n:00000001FF\n", image);
    ASSERT_TRUE(r.ok()) << intelhex::errorMessage(r.error) << r.line;
    ASSERT_EQ(image.size(), 0x10001u);
    EXPECT_EQ(image[0x10000], 0x99);
}

TEST(IntelHexReader, EveryErrorWithItsLine)
{
    struct Case {
        std::string text;
        HexError error;
        int line;
        // The image starts as {9, 9, 9}, so a kept size of 0 or 3 shows that the reader discards
        // the old contents before storing records.
        size_t sizeKept;   // image bytes stored before the failing line
    };
    const std::string good = ":03000000010203F7\n";
    const Case cases[] = {
        {"", HexError::InvalidData, 1, 0},
        {"\n", HexError::InvalidData, 1, 0},
        {good + "03000000010203F7\n", HexError::InvalidData, 2, 3},
        {good + ":0000000\n", HexError::InvalidData, 2, 3},
        {good, HexError::InvalidData, 2, 3},    // ends with a line feed, no end record
        {good + good + ":04000000010203F7\n", HexError::InvalidByteCount, 3, 3},
        // A character that is not a hexadecimal digit, in every field: never
        // read as 0 (the data field here would sum to a valid checksum so).
        {":zz000000010203F7\n", HexError::InvalidData, 1, 0},
        {":03000000ZZ0203F8\n", HexError::InvalidData, 1, 0},
        {good + ":0300g000010203F7\n", HexError::InvalidData, 2, 3},
        {":030000x0010203F7\n", HexError::InvalidData, 1, 0},
        {":03000000010203F \n", HexError::InvalidData, 1, 0},
        {":03000000010203F7 \n", HexError::InvalidByteCount, 1, 0},
        // A line longer than any record.
        {":FF" + std::string(2000, '0') + "\n", HexError::InvalidByteCount, 1, 0},
        {std::string(2000, 'x') + "\n", HexError::InvalidData, 1, 0},
        {":0400000500000000F7\n", HexError::UnsupportedType, 1, 0},
        {":00000002FE\n", HexError::UnsupportedType, 1, 0},
        {":00000001FE\n", HexError::Checksum, 1, 0},
        {good + ":03000000010204F7\n", HexError::Checksum, 2, 3},
        {":01000001FFFF\n", HexError::InvalidEof, 1, 0},
        {":00000101FE\n", HexError::InvalidEof, 1, 0},
        {":020001040001F8\n", HexError::InvalidExtendedAddress, 1, 0},
        {":0400000400010000F7\n", HexError::InvalidExtendedAddress, 1, 0},
        // Beyond 16 MiB: the image could never be written to the flash.
        {":020000040100F9\n:0100000099" "66\n", HexError::TooLarge, 2, 0},
        {":02000004FFFFFC\n:01FFFF0099" "68\n", HexError::TooLarge, 2, 0},
    };
    for (const Case& c : cases) {
        Bytes image{9, 9, 9};
        const intelhex::HexReadResult r = read(c.text, image);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text;
        EXPECT_EQ(image.size(), c.sizeKept) << c.text;
    }
}

namespace {

// An input of one line that never ends: ':' and then '0' for as long as it
// is read. Counts what the reader took from it.
class EndlessLine : public std::streambuf {
public:
    // Counts the characters given to the reader, one per underflow call.
    uint64_t handedOut = 0;

protected:
    int_type underflow() override
    {
        // The first character is ':' and every later one is '0'; a one-character buffer makes
        // every read go through underflow, so handedOut is exact.
        buffer[0] = handedOut == 0 ? ':' : '0';
        setg(buffer, buffer, buffer + 1);
        ++handedOut;
        return traits_type::to_int_type(buffer[0]);
    }

private:
    char buffer[1];
};

}  // namespace

TEST(IntelHexReader, TakesOneBoundedLineAtATimeAndStopsAtTheFailingOne)
{
    // A line of gigabytes costs no more than one line's room.
    EndlessLine endless;
    std::istream in(&endless);
    Bytes image;
    const intelhex::HexReadResult r = intelhex::readIntelHex(in, image);
    EXPECT_EQ(r.error, HexError::InvalidByteCount);
    EXPECT_EQ(r.line, 1);
    // The reader stops after at most one maximum-length line plus two characters, rather than
    // draining the endless input.
    EXPECT_LE(endless.handedOut, intelhex::kMaxLineChars + 2);

    // Nothing after the failing line is read.
    const std::string before = ":03000000010203F7\n:00000001FE\n";
    std::istringstream text(before + ":00000001FF\n");
    const intelhex::HexReadResult failed = intelhex::readIntelHex(text, image);
    EXPECT_EQ(failed.error, HexError::Checksum);
    // bytesRead covers the failing line, including its line feed: 18 + 12 = 30 characters, so the
    // final end record is never consumed.
    EXPECT_EQ(failed.bytesRead, before.size());

    // How the reading ended: at the end record, or at the end of the input.
    const intelhex::HexReadResult end = read(":03000000010203F7\n:00000001FF\nrest", image);
    EXPECT_TRUE(end.endRecord);
    // The count stops after the end record's line feed (18 + 12 = 30), so "rest" is not counted.
    EXPECT_EQ(end.bytesRead, 30u);
    const intelhex::HexReadResult noEnd = read(":03000000010203F7", image);
    EXPECT_TRUE(noEnd.ok());
    EXPECT_FALSE(noEnd.endRecord);
    // 17 is the length of the single line, which has no line feed.
    EXPECT_EQ(noEnd.bytesRead, 17u);
}

TEST(ImageFile, ReplacesTheImageOnlyWithAWholeFile)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorrel_imagefile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string hundredLines;
    for (int i = 0; i < 99; ++i)
        hundredLines += ":03000000010203F7\n";
    struct Case {
        const char* what;
        const char* name;          // in dir
        const char* content;       // null: no such file
        bool ok;
        // A message starting with a space is expected to follow the full path; any other message
        // is compared as it stands.
        std::string message;       // after the path, for path messages
        size_t size;               // image size afterwards
    };
    const std::string bad101 = hundredLines + ":00000001FE\n";   // checksum at line 100
    const Case cases[] = {
        {"whole", "good.hex", ":03000000010203F7\n:00000001FF\n", true, "3 bytes image loaded.", 3},
        {"no end record, no line feed", "noend.hex", ":0100000055AA", true, "1 bytes image loaded.", 1},
        {"a damaged line after good ones", "bad.hex", bad101.c_str(), false, "Checksum error at line 100", 7},
        {"cannot be opened", "missing.hex", nullptr, false, " cannot be opened", 7},
        {"not hexadecimal", "zz.hex", ":03000000ZZ0203F8\n", false, "Invalid data at line 1", 7},
        {"beyond the flash", "big.hex", ":020000040100F9\n:0100000099" "66\n", false,
         "Data beyond the flash size at line 2", 7},
        {"empty", "empty.hex", "", false, "Invalid data at line 1", 7},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        if (c.content) {
            std::ofstream f(path, std::ios::binary);
            f << c.content;
        }
        // The image before loading is 7 bytes of 0x42; every failing case requires it to be
        // unchanged, at size 7.
        Bytes image(7, 0x42);
        const intelhex::ImageLoad load = intelhex::loadImageFile(path, image);
        EXPECT_EQ(load.ok, c.ok) << c.what;
        const bool namesPath = c.message.front() == ' ';
        EXPECT_EQ(load.message, namesPath ? path + c.message : c.message) << c.what;
        EXPECT_EQ(image.size(), c.size) << c.what;
        if (!c.ok) {
            EXPECT_EQ(image, Bytes(7, 0x42)) << c.what << ": the previous image stays";
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(IntelHexReader, Messages)
{
    EXPECT_STREQ(intelhex::errorMessage(HexError::InvalidData), "Invalid data at line ");
    EXPECT_STREQ(intelhex::errorMessage(HexError::InvalidByteCount), "Invalid byte count at line ");
    EXPECT_STREQ(intelhex::errorMessage(HexError::UnsupportedType),
                 "Unsupported record type at line ");
    EXPECT_STREQ(intelhex::errorMessage(HexError::Checksum), "Checksum error at line ");
    EXPECT_STREQ(intelhex::errorMessage(HexError::InvalidEof), "Invalid EOF record at line ");
    EXPECT_STREQ(intelhex::errorMessage(HexError::InvalidExtendedAddress),
                 "Invalid extended address record at line ");
}

TEST(IntelHexWriter, Records)
{
    // The trailing 0xFF bytes produce no record, so only the first three bytes are written,
    // preceded by an address record for segment 0.
    Bytes three(64, 0xFF);
    three[0] = 1;
    three[1] = 2;
    three[2] = 3;
    EXPECT_EQ(intelhex::writeIntelHex(three), ":020000040000FA\n:03000000010203F7\n:00000001FF\n");
    // A buffer of only 0xFF bytes yields no address record at all, the same output as an empty
    // one.
    EXPECT_EQ(intelhex::writeIntelHex(Bytes(1000, 0xFF)), ":00000001FF\n");
    EXPECT_EQ(intelhex::writeIntelHex(Bytes()), ":00000001FF\n");

    Bytes sixteen(16);
    for (int i = 0; i < 16; ++i)
        sixteen[i] = uint8_t(0xA0 + i);
    // The checksum 0x78 comes from 0x10 plus the bytes 0xA0 through 0xAF, which sum to 0xA78:
    // 0xA88 has a low byte of 0x88, and 0x100 minus 0x88 is 0x78.
    EXPECT_EQ(intelhex::writeIntelHex(sixteen),
              ":020000040000FA\n:10000000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF78\n:00000001FF\n");
}

TEST(IntelHexWriter, AddressRecordAtEvery64KiB)
{
    // 65552 bytes are 64 KiB plus 16; zero bytes, unlike 0xFF, are always written.
    const Bytes data(65552, 0x00);
    const std::string text = intelhex::writeIntelHex(data);
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1)
        lines.push_back(text.substr(pos, lf - pos));
    // One address record, 4096 sixteen-byte records for the first 64 KiB, a second address record,
    // one record for the last 16 bytes, and the end record.
    ASSERT_EQ(lines.size(), 1u + 4096u + 1u + 1u + 1u);
    EXPECT_EQ(lines[0], ":020000040000FA");
    const std::string zeros(32, '0');
    EXPECT_EQ(lines[1], ":10000000" + zeros + "F0");
    // At address 0xFFF0 the sum is 0x10 + 0xFF + 0xF0 = 0x1FF; its low byte 0xFF gives the
    // checksum 0x01.
    EXPECT_EQ(lines[4096], ":10FFF000" + zeros + "01");
    EXPECT_EQ(lines[4097], ":020000040001F9");
    EXPECT_EQ(lines[4098], ":10000000" + zeros + "F0");
    EXPECT_EQ(lines[4099], ":00000001FF");
}

TEST(IntelHex, RoundTrip)
{
    // Gaps, a 64 KiB boundary inside the data, and a length that is not a
    // multiple of 16.
    Bytes data(3 * 65536 + 37, 0xFF);
    for (size_t i = 0; i < data.size(); ++i)
        if (i % 5000 > 300)
            data[i] = uint8_t(i * 2654435761u >> 13);
    // The last byte must not be 0xFF, since trailing 0xFF bytes are not written and the read-back
    // image would then be shorter than data.
    data.back() = 0x42;
    Bytes back;
    const intelhex::HexReadResult r = intelhex::readIntelHex(intelhex::writeIntelHex(data), back);
    ASSERT_TRUE(r.ok()) << intelhex::errorMessage(r.error) << r.line;
    EXPECT_EQ(back, data);
}
