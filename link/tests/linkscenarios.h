// Scenarios of the link that both of its test transports run: the
// simulator's own libusb layer (test_link_device, test_link_transfers) and
// the machine's real libusb on the emulated usbfs device (test_link_usbfs).
// A row says what the caller sees, which must be the same on either.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <libusb.h>

#include "board.h"
#include "linkoperation.h"
#include "linktestsupport.h"

namespace linktest {

using Lines = std::vector<std::string>;

inline const char* const shortPacketLine = "Error: Short packet(s) in outgoing transfers.";

// Each way an open can fail: its one message, the status it leaves, the
// "Blocked" that stops later words, and what a board reset does then. A reset
// may clear the status only where the open got as far as a claimed device
// with transfers; elsewhere reads and writes could not move a byte, and a
// healthy status would hide that.
struct OpenFailure {
    const char* name;
    std::function<void(sim::SimConfig&)> configure;
    std::string message;
    int32_t status;
    bool holdsHandle;       // the open got a device handle
    bool resetClears;       // a board reset leaves a healthy link
    size_t poolSize;
};

inline void PrintTo(const OpenFailure& row, std::ostream* out) { *out << row.name; }

inline std::vector<OpenFailure> openFailures()
{
    return {
        OpenFailure{"Init", [](sim::SimConfig& c) { c.initError = LIBUSB_ERROR_NO_MEM; },
                    "Error initialising libusb: LIBUSB_ERROR_NO_MEM", LIBUSB_ERROR_NO_MEM, false,
                    false, 0},
        OpenFailure{"DeviceAbsent", [](sim::SimConfig& c) { c.devicePresent = false; },
                    "Error opening the device", 1, false, false, 0},
        OpenFailure{"DeviceReset",
                    [](sim::SimConfig& c) { c.resetDeviceError = LIBUSB_ERROR_NOT_FOUND; },
                    "Error resetting the device: LIBUSB_ERROR_NOT_FOUND", LIBUSB_ERROR_NOT_FOUND,
                    true, false, 0},
        OpenFailure{"KernelDriverQuery",
                    [](sim::SimConfig& c) { c.kernelQueryError = LIBUSB_ERROR_ACCESS; },
                    "Error checking for kernel driver: LIBUSB_ERROR_OTHER", LIBUSB_ERROR_OTHER,
                    true, false, 0},
        OpenFailure{"KernelDriverActive", [](sim::SimConfig& c) { c.kernelDriverActive = true; },
                    "Error: Kernel driver active.", 1, true, false, 0},
        OpenFailure{"Configuration",
                    [](sim::SimConfig& c) { c.setConfigError = LIBUSB_ERROR_BUSY; },
                    "Error setting the configuration: LIBUSB_ERROR_BUSY", LIBUSB_ERROR_BUSY, true,
                    false, 0},
        OpenFailure{"Claim", [](sim::SimConfig& c) { c.claimError = LIBUSB_ERROR_BUSY; },
                    "Error claiming the interface: LIBUSB_ERROR_BUSY", LIBUSB_ERROR_BUSY, true,
                    false, 0},
        OpenFailure{"InPacketSize",
                    [](sim::SimConfig& c) { c.maxPacketInError = LIBUSB_ERROR_NOT_FOUND; },
                    "Error getting IN EP packet size: LIBUSB_ERROR_NOT_FOUND",
                    LIBUSB_ERROR_NOT_FOUND, true, false, 0},
        OpenFailure{"OutPacketSize",
                    [](sim::SimConfig& c) { c.maxPacketOutError = LIBUSB_ERROR_NOT_FOUND; },
                    "Error getting OUT EP packet size: LIBUSB_ERROR_NOT_FOUND",
                    LIBUSB_ERROR_NOT_FOUND, true, false, 0},
        // The fifth allocation fails: four transfers stay, enough to move data.
        OpenFailure{"Allocation", [](sim::SimConfig& c) { c.allocFailAt = 5; },
                    "Error allocating transfer.", 1, true, true, 4}};
}

// Every failure of one transfer operation: its lines in order, the words it
// reports, the bytes that really moved, and the status it leaves.
struct TransferFailure {
    const char* name;
    std::function<void(sim::SimConfig&)> configure;
    bool write;
    int64_t nWords;
    size_t queuedBytes;       // IN bytes waiting before a read
    Lines lines;
    int64_t result;
    int32_t status;
};

inline void PrintTo(const TransferFailure& row, std::ostream* out) { *out << row.name; }

// Runs one row on a link opened on a board configured by row.configure.
// transfersInFlight: what the transport still holds, which must be nothing
// once the operation has returned.
inline void checkTransferFailure(const TransferFailure& row, LinkProbe& link,
                                 const std::function<int64_t()>& transfersInFlight)
{
    const std::vector<uint8_t> stream = countingBytes(row.queuedBytes);
    sim::board().answerBytes(stream);

    CerrCapture err;
    int64_t result;
    std::vector<uint8_t> got(size_t(row.nWords) * 4, 0);
    if (row.write) {
        const std::vector<uint32_t> words = block(echoTarget, countingWords(uint32_t(row.nWords - 1)));
        result = link.writeWords(row.nWords, words.data(), 1000);
        // The block is incomplete: the board holds exactly the bytes sent.
        EXPECT_EQ(sim::board().pendingOutBytes(), size_t(result) * 4);
    } else {
        result = link.readWords(row.nWords, got.data(), 1000, false);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + result * 4, stream.begin()));
    }
    EXPECT_EQ(err.lines(), row.lines);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(link.status(), row.status);
    EXPECT_EQ(transfersInFlight(), 0);

    err.clear();
    uint32_t word = 0;
    link.readWords(1, &word, 100, false);
    if (row.status != 0)
        EXPECT_EQ(err.lines(), Lines{"Blocked"});
    else
        EXPECT_EQ(err.text(), "");
}

inline std::vector<TransferFailure> transferFailures()
{
    return {
        TransferFailure{"WriteSubmissionFails",
                        [](sim::SimConfig& c) {
                            c.submitFailAt = 2;
                            c.submitError = LIBUSB_ERROR_NO_MEM;
                        },
                        true, 4096, 0,
                        {"Error submitting transfer: LIBUSB_ERROR_NO_MEM",
                         "Error sending data: LIBUSB_ERROR_NO_MEM"},
                        2048, LIBUSB_ERROR_NO_MEM},
        TransferFailure{"ReadSubmissionFails",
                        [](sim::SimConfig& c) {
                            c.submitFailAt = 2;
                            c.submitError = LIBUSB_ERROR_NO_MEM;
                        },
                        false, 4096, 16384,
                        {"Error submitting transfer: LIBUSB_ERROR_NO_MEM",
                         "Error receiving data: LIBUSB_ERROR_NO_MEM"},
                        2048, LIBUSB_ERROR_NO_MEM},
        // A stalled OUT transfer also sent fewer bytes than its length.
        TransferFailure{"WriteStalls", [](sim::SimConfig& c) { c.stallOut = true; }, true, 4, 0,
                        {shortPacketLine, "Error sending data: LIBUSB_ERROR_IO"}, 0,
                        LIBUSB_ERROR_IO},
        TransferFailure{"ReadStalls", [](sim::SimConfig& c) { c.stallIn = true; }, false, 4, 16,
                        {"Error receiving data: LIBUSB_ERROR_IO"}, 0, LIBUSB_ERROR_IO},
        // A write the board did not take whole blocks the link: the next
        // block would wait out its timeout the same way.
        TransferFailure{"WriteTimesOutShort", [](sim::SimConfig& c) { c.outAcceptBytes = 100; },
                        true, 64, 0, {shortPacketLine, "Error sending data: LIBUSB_ERROR_TIMEOUT"},
                        25, LIBUSB_ERROR_TIMEOUT},
        // Several transfers cut short: the line comes once per call.
        TransferFailure{"WriteTimesOutAcrossTransfers",
                        [](sim::SimConfig& c) { c.outAcceptBytes = 10000; }, true, 6144, 0,
                        {shortPacketLine, "Error sending data: LIBUSB_ERROR_TIMEOUT"}, 2500,
                        LIBUSB_ERROR_TIMEOUT},
        TransferFailure{"ReadTimesOutAfterTenOfTwenty",
                        [](sim::SimConfig& c) { c.inTimeoutAfterBytes = 40; }, false, 20, 80, {},
                        10, 0},
        TransferFailure{"ReadTimesOutOnSilence", [](sim::SimConfig&) {}, false, 4, 0, {}, 0, 0}};
}

// The last IN chunk is the rest rounded up to whole packets; what the device
// sends beyond the request is kept and handed out by the next read, whatever
// its size.
struct ChunkCase {
    const char* name;
    int maxPacket;
    size_t queuedBytes;
    int64_t firstRead;        // words
    size_t takenFromBoard;    // bytes the first read's transfers took
};

inline void PrintTo(const ChunkCase& row, std::ostream* out) { *out << row.name; }

// Runs one case on a link opened on a board with c.maxPacket IN packets.
inline void checkChunkCase(const ChunkCase& c, LinkProbe& link)
{
    const std::vector<uint8_t> stream = countingBytes(c.queuedBytes);
    sim::board().answerBytes(stream);

    CerrCapture err;
    std::vector<uint8_t> got(stream.size() + 64);
    ASSERT_EQ(link.readWords(c.firstRead, got.data(), 2000, false), c.firstRead);
    EXPECT_EQ(sim::board().inAvailable(), c.queuedBytes - c.takenFromBoard);
    EXPECT_EQ(size_t(link.leftoverCount), c.takenFromBoard - size_t(c.firstRead) * 4);

    // The rest of the stream follows seamlessly: stored bytes, then the board.
    const size_t firstBytes = size_t(c.firstRead) * 4;
    const int64_t restWords = int64_t(c.queuedBytes - firstBytes) / 4;
    ASSERT_EQ(link.readWords(restWords, got.data() + firstBytes, 2000, false), restWords);
    const size_t total = firstBytes + size_t(restWords) * 4;
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + long(total), got.begin()));
    EXPECT_EQ(err.text(), "");
}

inline std::vector<ChunkCase> chunkCases()
{
    return {
        // 3 words ask for one packet of 512 bytes; the answer of 16 bytes
        // leaves the fourth word stored.
        ChunkCase{"ThreeWordsOf512", 512, 16, 3, 16},
        // 2049 words: 8192 bytes, then 4 bytes rounded up to one packet.
        ChunkCase{"Words2049Of1024", 1024, 10000, 2049, 8192 + 1024},
        ChunkCase{"Words2049Of512", 512, 10000, 2049, 8192 + 512}};
}

// A control request the board refuses, as the caller sees it: libusb
// carries a stall or a lost device through, anything else as an I/O error.
struct ControlFailure {
    int boardError;     // what the board answers (SimConfig::controlError)
    int result;         // what controlTransfer returns
};

// The status request on a link opened on a board whose first control
// request fails with c.boardError: one line, and the link stays healthy.
inline void checkControlFailure(const ControlFailure& c, LinkProbe& link)
{
    CerrCapture err;
    unsigned char reply[12] = {};
    EXPECT_EQ(link.controlTransfer(0xC0, 19, 0, 0, reply, 12, 2000), c.result);
    EXPECT_EQ(err.lines(),
              Lines{std::string("Error in control transfer: ") + libusb_error_name(c.result)});
    EXPECT_EQ(link.status(), 0);
}

// A stalled IN endpoint blocks the link until a board reset lifts the stall
// and clears the status; the link then works again.
inline void checkStallBlocksUntilReset(LinkProbe& link)
{
    sim::board().config().stallIn = true;
    sim::board().answerWords({1, 2});
    CerrCapture err;
    EXPECT_EQ(readBack(link, 2), std::vector<uint32_t>{});
    EXPECT_EQ(link.status(), LIBUSB_ERROR_IO);
    EXPECT_EQ(readBack(link, 2), std::vector<uint32_t>{});
    const std::vector<uint32_t> request = block(countTarget, {3});
    EXPECT_EQ(link.writeWords(2, request.data(), 2000), 0);
    EXPECT_EQ(err.lines(), (Lines{"Error receiving data: LIBUSB_ERROR_IO", "Blocked"}));

    err.clear();
    link.resetBoard();
    EXPECT_EQ(link.status(), 0);
    ASSERT_EQ(link.writeWords(2, request.data(), 2000), 2);
    EXPECT_EQ(readBack(link, 3), countingWords(3));
    EXPECT_EQ(err.text(), "");
}

// A write (of a block to the echo target) or a read of nWords during which
// event handling fails with code: the call's lines start with the failure of
// event handling and end with the operation's own, and the link keeps code.
// Returns the lines for what a caller checks beyond that.
inline Lines runWithFailedEvents(LinkProbe& link, bool write, int64_t nWords, uint32_t timeoutMs,
                                 int32_t code)
{
    std::vector<uint32_t> buffer = block(echoTarget, countingWords(uint32_t(nWords - 1)));
    CerrCapture err;
    if (write)
        link.writeWords(nWords, buffer.data(), timeoutMs);
    else
        link.readWords(nWords, buffer.data(), timeoutMs, false);
    const Lines lines = err.lines();
    const std::string name = libusb_error_name(code);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines.front(), "Error handling events: " + name);
        EXPECT_EQ(lines.back(), (write ? "Error sending data: " : "Error receiving data: ") + name);
    }
    EXPECT_EQ(link.status(), code);
    return lines;
}

// An operation: its request of n words to the counting unit and the read
// of its answer, what the operation said of it, and what it read.
struct OperationResult {
    bool started = false;
    bool inStep = false;
    std::string cause;
    std::vector<uint32_t> words;
};

inline OperationResult countingOperation(UsbLink& link, uint32_t n, uint32_t timeoutMs = 2000)
{
    LinkOperation op(link);
    OperationResult r;
    r.started = op.started();
    const std::vector<uint32_t> request = block(countTarget, {n});
    op.writeWords(int64_t(request.size()), request.data(), 2000);
    r.words.resize(n);
    r.words.resize(size_t(op.readWords(n, r.words.data(), timeoutMs)));
    r.inStep = op.finish();
    r.cause = op.cause();
    return r;
}

// The connection's first operation: the firmware timestamp, which the link
// then knows as the answer that shows it back in step.
inline void readTimestampAtConnection(UsbLink& link)
{
    LinkOperation op(link);
    uint32_t timestamp = 0;
    ASSERT_TRUE(op.readTimestamp(timestamp, 2000));
    ASSERT_TRUE(op.finish());
    ASSERT_EQ(timestamp, sim::board().config().firmwareTimestamp);
}

// Surplus bytes behind one answer, ended by a short packet or lying in the
// packets after an answer that filled its transfer: never read as data.
struct SurplusCase {
    std::string name;
    uint32_t answerWords;
    int surplusBytes;
};

inline void PrintTo(const SurplusCase& row, std::ostream* out) { *out << row.name; }

inline std::vector<SurplusCase> surplusCases()
{
    // 12 bytes: one short packet; 4000 bytes: several packets, the last
    // one short; 512 and 8192 bytes: the answer ends on a packet boundary
    // and its transfer is full, so the surplus lies in the next packet.
    const std::pair<const char*, uint32_t> answers[] = {
        {"OnePacket", 3}, {"SeveralPackets", 1000}, {"OnPacketBoundary", 128},
        {"WholeTransfer", 2048}};
    std::vector<SurplusCase> rows;
    for (const auto& answer : answers)
        for (int surplus : {4, 512, 4096, 10000})
            rows.push_back({std::string(answer.first) + "Surplus" + std::to_string(surplus),
                            answer.second, surplus});
    return rows;
}

// On a connected link: the operation that gets the surplus reads its own
// answer but fails at its end; the next one starts after dropping the whole
// surplus in one line and gets its own answer; the one after drops nothing.
inline void checkSurplusNeverBecomesData(const SurplusCase& c, UsbLink& link)
{
    sim::Board& board = sim::board();
    board.config().surplusInBytes = c.surplusBytes;
    board.config().surplusAt = board.answersQueued() + 1;
    CerrCapture err;
    const OperationResult first = countingOperation(link, c.answerWords);
    EXPECT_EQ(first.words, countingWords(c.answerWords));
    EXPECT_FALSE(first.inStep) << "input left over at its end";
    EXPECT_EQ(first.cause, "the answers were out of step");
    EXPECT_TRUE(link.outOfStep());

    const OperationResult second = countingOperation(link, 5);
    EXPECT_TRUE(second.started);
    EXPECT_TRUE(second.inStep) << second.cause;
    EXPECT_EQ(second.words, countingWords(5));
    EXPECT_EQ(err.lines(), Lines{"Dropped " + std::to_string(c.surplusBytes)
                                 + " bytes of input that no request asked for."});
    EXPECT_FALSE(link.outOfStep());

    err.clear();
    const OperationResult third = countingOperation(link, 2);
    EXPECT_TRUE(third.inStep);
    EXPECT_EQ(third.words, countingWords(2));
    EXPECT_EQ(err.text(), "");
}

inline std::vector<ControlFailure> controlFailures()
{
    return {{LIBUSB_ERROR_PIPE, LIBUSB_ERROR_PIPE},
            {LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_NO_DEVICE},
            {LIBUSB_ERROR_BUSY, LIBUSB_ERROR_IO},
            {LIBUSB_ERROR_IO, LIBUSB_ERROR_IO}};
}

}  // namespace linktest
