// The FX3 boot-image loader on the simulated board's boot loader: the image
// file check, RAM download and start, refused and truncated images, boot
// flash writes, sector erase with its status polling, and failing requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/stat.h>   // mkfifo: a named pipe to refuse
#endif

#include "board.h"
#include "fx3boot.h"
#include "linktestsupport.h"

using namespace linktest;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// One section of a boot image as bootImage lays it out: the load address and the 32-bit words that
// go there.
struct Section {
    uint32_t address;
    std::vector<uint32_t> words;
};

// Appends w least significant byte first, so 0x11223344 becomes 44 33 22 11. This is the byte
// order bootImage uses, and the order the tests expect in RAM and in transfer data.
void putWord(Bytes& bytes, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(w >> (8 * i)));
}

// Gives the bytes a list of words should leave in board RAM or in a request's data stage. Tests
// compare these bytes against what the board recorded.
Bytes bytesOfWords(const std::vector<uint32_t>& words)
{
    Bytes bytes;
    for (uint32_t w : words)
        putWord(bytes, w);
    return bytes;
}

// A boot image: header, the sections, and a last section with the entry
// address and the checksum of all words plus checksumError.
Bytes bootImage(const std::vector<Section>& sections, uint32_t entry, uint32_t checksumError = 0)
{
    // This header passes readFx3Image. The cases in ImageCheckRefusesBadHeadersAndSizes change one
    // byte of it at a time to get each refusal.
    Bytes image = {'C', 'Y', 0x00, 0xB0};
    // The sum is kept in uint32_t, so it wraps modulo 2^32 as words are added.
    uint32_t sum = 0;
    for (const Section& s : sections) {
        // Each section is written as its word count, then its address, then its words. The
        // checksum covers only the words, not the counts or addresses.
        putWord(image, uint32_t(s.words.size()));
        putWord(image, s.address);
        for (uint32_t w : s.words) {
            putWord(image, w);
            sum += w;
        }
    }
    // A count of zero marks the last section. Its address field carries the entry point, and one
    // more word holds the checksum.
    putWord(image, 0);
    putWord(image, entry);
    // A nonzero checksumError makes the stored checksum differ from the words' sum by that amount,
    // so the download must report a checksum error.
    putWord(image, sum + checksumError);
    return image;
}

// The setup fields of one control transfer. Comparing all five fields lets whole vectors of
// requests be checked with a single EXPECT_EQ.
struct Request {
    uint8_t bmRequestType, bRequest;
    uint16_t wValue, wIndex, wLength;
    bool operator==(const Request& o) const
    {
        return bmRequestType == o.bmRequestType && bRequest == o.bRequest && wValue == o.wValue
               && wIndex == o.wIndex && wLength == o.wLength;
    }
};

// Lets gtest print mismatching Requests readably: type, request, value and index in hex, and
// length in decimal. std::dec at the end leaves the stream in decimal for later output.
std::ostream& operator<<(std::ostream& out, const Request& r)
{
    return out << std::hex << "{" << int(r.bmRequestType) << ", " << int(r.bRequest) << ", "
               << r.wValue << ", " << r.wIndex << ", " << std::dec << r.wLength << "}";
}

// Returns the setup fields of every control transfer the simulated board has recorded since its
// trace was last cleared, in the order they arrived.
std::vector<Request> requestsSent()
{
    std::vector<Request> result;
    for (const sim::TraceEntry& e : sim::board().trace().controls())
        result.push_back({e.bmRequestType, e.bRequest, e.wValue, e.wIndex, e.wLength});
    return result;
}

class Fx3Boot : public ::testing::Test {
protected:
    void SetUp() override { start(sim::SimConfig()); }

    void TearDown() override
    {
        for (const fs::path& p : files)
            fs::remove(p);
    }

    // Replaces the board with one built from config and opens a fresh link to it. The trace is
    // cleared last, so requests made while opening never appear in requestsSent. An ASSERT failure
    // here returns only from start, not from the calling test.
    void start(const sim::SimConfig& config)
    {
        // The old link is released before sim::reset replaces the board it was opened on.
        link.reset();
        sim::reset(config);
        link = std::make_unique<UsbLink>(fx3Vendor, fx3Product);
        ASSERT_EQ(link->status(), 0);
        sim::board().trace().clear();
    }

    // Writes bytes to a temporary file and records its path so TearDown removes it. The name
    // combines the test name with the number of files written so far, so each file in a test gets
    // its own name. For example, the second file in test Foo is fx3boot_Foo_1.img.
    fs::path writeFile(const Bytes& bytes)
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path p = fs::path(::testing::TempDir())
                           / ("fx3boot_" + std::string(info->name()) + "_"
                              + std::to_string(files.size()) + ".img");
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        files.push_back(p);
        return p;
    }

    std::unique_ptr<UsbLink> link;
    std::vector<fs::path> files;
};

// A recording stand-in for the one-second pause between status reads.
struct Waits {
    std::vector<std::chrono::milliseconds> made;
    // The returned callable captures this. The Waits object must therefore outlive every call the
    // code under test makes through it.
    Fx3Wait recorder()
    {
        return [this](std::chrono::milliseconds d) { made.push_back(d); };
    }
};

TEST_F(Fx3Boot, GoodImageIsReadDownloadedAndStarted)
{
    // The second section crosses a 64 KiB boundary within its requests, so
    // both halves of the address must be split per request.
    std::vector<uint32_t> big(1000);
    for (uint32_t i = 0; i < big.size(); ++i)
        big[i] = 0xA5000000u + i * 2654435761u;
    const Bytes image = bootImage({{0x40000000, {1, 2, 3}}, {0x4000FC00, big}}, 0x40001234);

    std::vector<unsigned char> buffer(fx3MaxImageBytes);
    uint32_t size = 0;
    CoutCapture out;
    ASSERT_EQ(readFx3Image(writeFile(image), buffer.data(), size), 0);
    ASSERT_EQ(size, image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), buffer.begin()));

    CerrCapture err;
    fx3DownloadImage(*link, buffer.data(), size);

    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    // The first section is 3 words, so 12 bytes at 0x40000000. The second is 4000 bytes at
    // 0x4000FC00, sent as 2048 bytes and then 1952 bytes. 0x4000FC00 plus 2048 is 0x40010400, so
    // the second chunk's wValue is 0x0400 and its wIndex is 0x4001: wValue carries the low half of
    // the address and wIndex the high half. The last request has length 0 and carries the entry
    // address.
    const std::vector<Request> expected = {
        {0x40, 0xA0, 0x0000, 0x4000, 12},
        {0x40, 0xA0, 0xFC00, 0x4000, 2048},
        {0x40, 0xA0, 0x0400, 0x4001, 1952},
        {0x40, 0xA0, 0x1234, 0x4000, 0},
    };
    EXPECT_EQ(requestsSent(), expected);
    EXPECT_EQ(sim::board().trace().controls()[0].data, bytesOfWords({1, 2, 3}));
    EXPECT_EQ(sim::board().ramBytes(0x40000000, 12), bytesOfWords({1, 2, 3}));
    EXPECT_EQ(sim::board().ramBytes(0x4000FC00, 4000), bytesOfWords(big));
    EXPECT_EQ(sim::board().bootEntry(), 0x40001234u);
}

TEST_F(Fx3Boot, ImageCheckRefusesBadHeadersAndSizes)
{
    const Bytes good = bootImage({{0x40000000, {7}}}, 0x40000000);
    // Overwrites only the first bytes of the good image and keeps the rest, so a single header
    // byte differs.
    auto withHeader = [&](Bytes header) {
        Bytes b = good;
        std::copy(header.begin(), header.end(), b.begin());
        return b;
    };
    // Truncates the good image, or pads it with zeros, to exactly n bytes.
    auto ofSize = [&](size_t n) {
        Bytes b = good;
        b.resize(n, 0);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
        const char* message;
    };
    const char* const noCY = "Image does not have 'CY' at start. aborting\n";
    const char* const noCode = "Image does not contain executable code\n";
    const char* const badType = "Not a normal FW binary with checksum\n";
    const char* const tooLarge = "File size exceeds maximum firmware image size\n";
    // Together the cases fix the check's order: signature (-4), then the no-code bit (-5), then
    // the type byte (-6). A file that is too short fails at the first byte it lacks. The cases
    // 0x01, 0x03 and 0x02 show that only the lowest control bit refuses the image.
    const std::vector<Case> cases = {
        {"signature CX", withHeader({'C', 'X'}), -4, noCY},
        {"no-code bit set", withHeader({'C', 'Y', 0x01}), -5, noCode},
        {"no-code bit among others", withHeader({'C', 'Y', 0x03}), -5, noCode},
        {"type 0xB2", withHeader({'C', 'Y', 0x00, 0xB2}), -6, badType},
        {"empty file", {}, -4, noCY},
        {"one byte", {'C'}, -4, noCY},
        {"signature only", {'C', 'Y'}, -5, noCode},
        {"no type byte", {'C', 'Y', 0x00}, -6, badType},
        // The control byte is the type the check wants: only a read type
        // byte may pass.
        {"no type byte after control 0xB0", {'C', 'Y', 0xB0}, -6, badType},
        {"one byte too large", ofSize(fx3MaxImageBytes + 1), -2, tooLarge},
        {"largest size", ofSize(fx3MaxImageBytes), 0, ""},
        {"other control bits", withHeader({'C', 'Y', 0x02}), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is exactly as large as required, so a read beyond it
        // shows in the sanitizer build.
        std::vector<unsigned char> buffer(fx3MaxImageBytes);
        uint32_t size = 0;
        CoutCapture out;
        EXPECT_EQ(readFx3Image(writeFile(c.file), buffer.data(), size), c.result);
        EXPECT_EQ(out.text(), c.message);
        // The size reported is the file's length, whether the check passes or fails.
        EXPECT_EQ(size, c.file.size());
    }
}

// Anything but a regular file cannot be opened, and says so at once: a
// named pipe without a writer would hold an open for ever, a device would
// give endless bytes.
TEST_F(Fx3Boot, MissingFileDirectoryPipeOrDeviceCannotBeOpened)
{
    const fs::path directory = fs::path(::testing::TempDir()) / "fx3boot_a_directory";
    fs::create_directories(directory);
    std::vector<fs::path> paths = {fs::path(::testing::TempDir()) / "fx3boot_no_such.img",
                                   directory};
#if defined(__unix__)
    const fs::path pipe = fs::path(::testing::TempDir()) / "fx3boot_a_pipe";
    // mkfifo fails if the path already exists, so a pipe left over from an earlier run is removed
    // first.
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    paths.push_back(pipe);
    // A device that never ends must also be refused as not found, not read until the buffer limit.
    paths.push_back("/dev/zero");
#endif
    for (const fs::path& path : paths) {
        std::vector<unsigned char> buffer(fx3MaxImageBytes);
        uint32_t size = 0;
        CoutCapture out;
        EXPECT_EQ(readFx3Image(path, buffer.data(), size), -3) << path;
        EXPECT_EQ(out.text(), "File not found\n") << path;
    }
    // The directory and the pipe are not in files, so TearDown would not remove them.
    fs::remove(directory);
#if defined(__unix__)
    fs::remove(pipe);
#endif
}

TEST_F(Fx3Boot, ChecksumMismatchStartsNothing)
{
    const Bytes image = bootImage({{0x40000000, {1, 2, 3}}}, 0x40000000, 1);
    CoutCapture out;
    fx3DownloadImage(*link, image.data(), uint32_t(image.size()));

    EXPECT_EQ(out.text(), "Checksum error in firmware binary\n");
    // The section's 12 bytes still go to RAM before the checksum is compared. Only the start
    // request is held back.
    EXPECT_EQ(requestsSent(), (std::vector<Request>{{0x40, 0xA0, 0x0000, 0x4000, 12}}));
    // An empty bootEntry means the board was never sent a start request.
    EXPECT_FALSE(sim::board().bootEntry().has_value());
}

TEST_F(Fx3Boot, TruncatedSectionsAreRefusedWithoutReadingBeyondTheImage)
{
    // The buffer holds the whole good image, the length given covers less of
    // it: a download that read past the length would find valid words there
    // and send or start them.
    const Bytes good = bootImage({{0x40000000, {1, 2, 3}}}, 0x40000000);
    Bytes countTooLarge = good;
    // Byte 4 is the low byte of the first section's count. The good image is 36 bytes: 4 of
    // header, 8 of section header, 12 of data and 12 of last section. That leaves 6 words after
    // the section header, one fewer than the 7 announced.
    countTooLarge[4] = 7;    // 7 words announced, 6 left in the whole image
    Bytes countWraps = good;
    // Bytes 4 and 7 are the lowest and highest bytes of the count. 4 × 0x40000001 = 0x100000004,
    // which wraps to 4 in 32 bits, so a 32-bit size check would wrongly see 4 bytes.
    countWraps[4] = 0x01;    // 0x40000001 words: 4 * count wraps to 4 in 32 bits
    countWraps[7] = 0x40;

    struct Case {
        const char* what;
        Bytes image;
        size_t length;
        size_t requestsBefore;    // RAM requests of the sections before the bad one
    };
    // Lengths: 4+8+8 cuts the first section's data after two of its three words. 4+8+12+4 lets the
    // first section through, costing one RAM request, then cuts the last section's header in half.
    // size−4 drops only the checksum.
    const std::vector<Case> cases = {
        {"count beyond the end", good, 4 + 8 + 8, 0},
        {"count runs past a complete image", countTooLarge, good.size(), 0},
        {"count that wraps in 32 bits", countWraps, good.size(), 0},
        {"half a section header", good, 4 + 8 + 12 + 4, 1},
        {"last section without checksum", good, good.size() - 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board per case, so each case starts with an empty trace, untouched RAM and no
        // entry.
        start(sim::SimConfig());
        // An exact-size copy, so any read past its end shows in the
        // sanitizer build.
        std::vector<unsigned char> image(c.image);
        CoutCapture out;
        fx3DownloadImage(*link, image.data(), uint32_t(c.length));
        EXPECT_EQ(out.text(), "Checksum error in firmware binary\n");
        EXPECT_EQ(requestsSent().size(), c.requestsBefore);
        EXPECT_FALSE(sim::board().bootEntry().has_value());
    }
}

TEST_F(Fx3Boot, SectionsPastTheLargestImageAreNotRead)
{
    // The caller claims more bytes than the largest image buffer holds; the
    // one section announces words up to just past the buffer's end.
    std::vector<unsigned char> buffer(fx3MaxImageBytes, 0);
    const Bytes header = {'C', 'Y', 0x00, 0xB0};
    std::copy(header.begin(), header.end(), buffer.begin());
    // The words after the 4-byte header and 8-byte section header fill the buffer in
    // (fx3MaxImageBytes−12)/4 words. One more word ends 4 bytes past the buffer.
    const uint32_t count = (fx3MaxImageBytes - 12) / 4 + 1;
    for (int i = 0; i < 4; ++i)
        buffer[4 + i] = static_cast<unsigned char>(count >> (8 * i));
    CoutCapture out;
    // The length passed exceeds the buffer by 64 bytes. Because no request is expected, the
    // download must bound its reads by the largest image size, not just by the length it is given.
    fx3DownloadImage(*link, buffer.data(), fx3MaxImageBytes + 64);
    EXPECT_EQ(out.text(), "Checksum error in firmware binary\n");
    EXPECT_TRUE(requestsSent().empty());
}

TEST_F(Fx3Boot, ImageWithoutLastSectionIsWrittenButNotStarted)
{
    Bytes image = bootImage({{0x40000000, {9, 8}}}, 0x40000000);
    // The last 12 bytes are the last section's count, entry and checksum. Without them the image
    // ends right after its one section.
    image.resize(image.size() - 12);
    CoutCapture out;
    fx3DownloadImage(*link, image.data(), uint32_t(image.size()));
    // An image that simply ends is not a checksum error: nothing is printed. The words are sent,
    // but no start request follows.
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(requestsSent(), (std::vector<Request>{{0x40, 0xA0, 0x0000, 0x4000, 8}}));
    EXPECT_EQ(sim::board().ramWord(0x40000004), 8u);
    EXPECT_FALSE(sim::board().bootEntry().has_value());
}

TEST_F(Fx3Boot, FailedRequestsStopTheDownload)
{
    // 600 words are 2400 bytes: RAM requests of 2048 and 352 bytes, then the start request, three
    // control transfers in all.
    const Bytes image = bootImage({{0x40000000, std::vector<uint32_t>(600, 0x11223344)}},
                                  0x40000000);
    struct Case {
        const char* what;
        int failAt;
        const char* out;
        size_t requests;
        bool started;
    };
    // The failed request is still recorded, so each expected count equals failAt. A failed RAM
    // request aborts the download. A failed start request is only reported as ignored.
    const std::vector<Case> cases = {
        {"second RAM request", 2,
         "Vendor write to FX3 RAM failed\nFailed to download data to FX3 RAM\n", 2, false},
        {"start request", 3, "Ignored error in control transfer: -9\n", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimConfig config;
        config.controlFailAt = c.failAt;
        start(config);
        CoutCapture out;
        CerrCapture err;
        fx3DownloadImage(*link, image.data(), uint32_t(image.size()));
        EXPECT_EQ(out.text(), c.out);
        EXPECT_EQ(err.text(), "Error in control transfer: LIBUSB_ERROR_PIPE\n");
        EXPECT_EQ(requestsSent().size(), c.requests);
        EXPECT_EQ(sim::board().bootEntry().has_value(), c.started);
        // What went out before the failure stays in RAM.
        EXPECT_EQ(sim::board().ramWord(0x40000000), 0x11223344u);
    }
}

TEST_F(Fx3Boot, FlashWriteLandsPageByPageFromPageZero)
{
    // 5000 bytes go out as 2048, 2048 and 904. wIndex advances by 8 for each 2048 bytes, so it
    // counts flash pages from page 0, and wValue stays 0.
    const Bytes data = countingBytes(5000);
    CoutCapture out;
    EXPECT_EQ(fx3SpiWrite(*link, data.data(), int32_t(data.size())), 0);
    EXPECT_EQ(out.text(), "");
    const std::vector<Request> expected = {
        {0x40, 0xC2, 0, 0, 2048}, {0x40, 0xC2, 0, 8, 2048}, {0x40, 0xC2, 0, 16, 904}};
    EXPECT_EQ(requestsSent(), expected);
    const std::vector<uint8_t>& flash = sim::board().bootFlash();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
    // Flash beyond the written bytes keeps its erased value 0xFF.
    EXPECT_TRUE(std::all_of(flash.begin() + 5000, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(Fx3Boot, EraseSetsOneSectorAndWaitsForReady)
{
    const size_t sector = sim::Board::bootSectorSize;
    // Data spans sectors 0 and 1 and 100 bytes of sector 2. Erasing sector 1 must leave the bytes
    // on both sides untouched.
    const Bytes data = countingBytes(2 * sector + 100);
    ASSERT_EQ(fx3SpiWrite(*link, data.data(), int32_t(data.size())), 0);
    sim::board().trace().clear();

    Waits waits;
    CoutCapture out;
    EXPECT_EQ(fx3SpiEraseSector(*link, 1, waits.recorder()), 0);
    EXPECT_EQ(out.text(), "Erased sector 1 of SPI flash\n");
    // The erase request carries the sector number in both wValue and wIndex. Each 1-byte status
    // read is paired with one recorded 1000 ms wait.
    EXPECT_EQ(requestsSent(),
              (std::vector<Request>{{0x40, 0xC4, 1, 1, 0}, {0xC0, 0xC5, 0, 0, 1}}));
    EXPECT_EQ(waits.made, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)});

    const std::vector<uint8_t>& flash = sim::board().bootFlash();
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + sector, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + sector, flash.begin() + 2 * sector,
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(data.begin() + 2 * sector, data.end(), flash.begin() + 2 * sector));
}

TEST_F(Fx3Boot, BusyFlashIsPolledTenTimesAtMost)
{
    struct Case {
        int busyReads;
        int32_t result;
        size_t statusReads;
        const char* out;
    };
    // The status is busy for busyReads reads. Three busy reads mean the fourth read shows ready;
    // nine busy reads mean the tenth does. With ten busy reads, all ten reads the loop allows are
    // busy and the erase times out with −3.
    const std::vector<Case> cases = {
        {3, 0, 4, "Erased sector 2 of SPI flash\n"},
        {9, 0, 10, "Erased sector 2 of SPI flash\n"},
        {10, -3, 10, "Timed out on SPI status read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyReads);
        sim::SimConfig config;
        config.bootFlashBusyReads = c.busyReads;
        start(config);
        Waits waits;
        CoutCapture out;
        EXPECT_EQ(fx3SpiEraseSector(*link, 2, waits.recorder()), c.result);
        EXPECT_EQ(out.text(), c.out);
        // One erase request plus the status reads, each status read matched by one 1000 ms wait.
        EXPECT_EQ(requestsSent().size(), 1 + c.statusReads);
        EXPECT_EQ(waits.made, std::vector<std::chrono::milliseconds>(
                                  c.statusReads, std::chrono::milliseconds(1000)));
    }
}

TEST_F(Fx3Boot, FailingRequestsGiveTheirResultCodes)
{
    const Bytes data = countingBytes(3000);
    struct Case {
        const char* what;
        int failAt;
        std::function<int32_t(UsbLink&)> call;
        int32_t result;
        const char* out;
        size_t requests;
    };
    // Declared before the cases, because their lambdas capture waits by reference.
    Waits waits;
    const std::vector<Case> cases = {
        {"erase request", 1, [&](UsbLink& l) { return fx3SpiEraseSector(l, 0, waits.recorder()); },
         -1, "SPI sector erase failed\n", 1},
        {"status read", 2, [&](UsbLink& l) { return fx3SpiEraseSector(l, 0, waits.recorder()); },
         -2, "SPI status read failed\n", 2},
        {"second flash request", 2,
         [&](UsbLink& l) { return fx3SpiWrite(l, data.data(), int32_t(data.size())); }, -1,
         "Write to SPI flash failed\n", 2},
        {"first RAM request", 1,
         [&](UsbLink& l) { return fx3RamWrite(l, data.data(), 0x40000000, int32_t(data.size())); },
         -1, "Vendor write to FX3 RAM failed\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimConfig config;
        config.controlFailAt = c.failAt;
        start(config);
        CoutCapture out;
        CerrCapture err;
        EXPECT_EQ(c.call(*link), c.result);
        EXPECT_EQ(out.text(), c.out);
        EXPECT_EQ(err.text(), "Error in control transfer: LIBUSB_ERROR_PIPE\n");
        EXPECT_EQ(requestsSent().size(), c.requests);
    }
}

TEST_F(Fx3Boot, LinkWithoutDeviceFailsEveryRequest)
{
    sim::SimConfig config;
    config.devicePresent = false;
    // The old link is released before the board it was opened on is replaced, as in start.
    link.reset();
    sim::reset(config);
    // Captured before the link is constructed, so the message from the failed open stays out of
    // the test's output.
    CerrCapture err;
    UsbLink closed(fx3Vendor, fx3Product);
    // Status 1 means the link was not opened. Every later request fails at once.
    ASSERT_EQ(closed.status(), 1);

    const Bytes data = countingBytes(16);
    Waits waits;
    CoutCapture out;
    EXPECT_EQ(fx3SpiEraseSector(closed, 0, waits.recorder()), -1);
    EXPECT_EQ(fx3SpiWrite(closed, data.data(), 16), -1);
    EXPECT_EQ(fx3RamWrite(closed, data.data(), 0, 16), -1);
    EXPECT_EQ(out.text(),
              "SPI sector erase failed\nWrite to SPI flash failed\nVendor write to FX3 RAM failed\n");
    // The erase fails at its first request, so it never reaches a status read or a wait.
    EXPECT_TRUE(waits.made.empty());
}

// The simulated boot loader refuses what a host that chunks or addresses
// wrongly would send, so such a host fails the tests above.
TEST_F(Fx3Boot, SimulatedBootLoaderRefusesRequestsBeyondItsLimits)
{
    // These calls go straight to the simulated board, bypassing the host code, to show its limits.
    // RAM and flash requests of 2049 bytes exceed 2048. 257 bytes at the last page run past the
    // flash end. Sector index equal to the sector count is one past the last sector.
    sim::Board& b = sim::board();
    std::vector<uint8_t> bytes(4096, 0x0F);
    EXPECT_LT(b.control(0x40, 0xA0, 0, 0x4000, bytes.data(), 2049), 0);
    EXPECT_LT(b.control(0x40, 0xC2, 0, 0, bytes.data(), 2049), 0);
    const uint16_t lastPage = uint16_t(sim::Board::bootFlashSize / sim::Board::bootPageSize - 1);
    EXPECT_LT(b.control(0x40, 0xC2, 0, lastPage, bytes.data(), 257), 0);
    const uint16_t sectors = uint16_t(sim::Board::bootFlashSize / sim::Board::bootSectorSize);
    EXPECT_LT(b.control(0x40, 0xC4, 1, sectors, nullptr, 0), 0);

    // Programming only clears bits: a second write over the same page
    // without an erase leaves the AND of both.
    EXPECT_EQ(b.control(0x40, 0xC2, 0, 0, bytes.data(), 1), 1);
    uint8_t other = 0xF3;
    EXPECT_EQ(b.control(0x40, 0xC2, 0, 0, &other, 1), 1);
    // On the freshly reset flash, 0xFF AND 0x0F is 0x0F, and 0x0F AND 0xF3 is 0x03.
    EXPECT_EQ(b.bootFlash()[0], 0x03);
}

}  // namespace
