// Helpers shared by the link's tests on the simulated board: a view into the
// link's state, and a small board unit that answers word blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "streamcapture.h"
#include "usblink.h"

namespace linktest {

// The link with its protected state in view, for the tests to check.
class LinkProbe : public UsbLink {
public:
    using UsbLink::UsbLink;
    using UsbLink::bytesDone;
    using UsbLink::bytesInFlight;
    using UsbLink::claimed;
    using UsbLink::handle;
    using UsbLink::inMaxPacket;
    using UsbLink::leftover;
    using UsbLink::leftoverCount;
    using UsbLink::leftoverPos;
    using UsbLink::outMaxPacket;
    using UsbLink::productId;
    using UsbLink::shortPackets;
    using UsbLink::statusCode;
    using UsbLink::totalBytes;
    using UsbLink::transfers;
    using UsbLink::userBuffer;
    using UsbLink::vendorId;
};

constexpr uint16_t fx3Vendor = 0x04B4;
constexpr uint16_t fx3Product = 0x00F1;

// Targets no standard unit of the board uses.
constexpr uint8_t echoTarget = 9;
constexpr uint8_t countTarget = 10;

// Target countTarget: a block {header, n} is answered with the n words
// 0, 1, ..., n - 1 (a stand-in for any read request).
class CountingUnit : public sim::Unit {
public:
    void onBlock(const std::vector<uint32_t>& block, sim::Board& board) override
    {
        if (block.size() < 2)
            return;
        std::vector<uint32_t> answer(block[1]);
        for (uint32_t i = 0; i < block[1]; ++i)
            answer[i] = i;
        board.answerWords(answer);
    }
};

// A fresh board with the given knobs and the counting unit, and a link
// opened on it. The caller drops its earlier link first: it must let go of
// the board it was opened on.
inline std::unique_ptr<LinkProbe> linkOnFreshBoard(const sim::SimConfig& config)
{
    sim::reset(config);
    sim::board().setUnit(countTarget, std::make_unique<CountingUnit>());
    return std::make_unique<LinkProbe>(fx3Vendor, fx3Product);
}

inline std::vector<uint32_t> countingWords(uint32_t n)
{
    std::vector<uint32_t> words(n);
    for (uint32_t i = 0; i < n; ++i)
        words[i] = i;
    return words;
}

// A word block for target, header first, followed by the given words.
inline std::vector<uint32_t> block(uint8_t target, const std::vector<uint32_t>& values)
{
    std::vector<uint32_t> words;
    words.reserve(values.size() + 1);
    words.push_back(uint32_t(target) << 24 | uint32_t(values.size()));
    words.insert(words.end(), values.begin(), values.end());
    return words;
}

// Reads nWords words (not returning early) and keeps those that came.
inline std::vector<uint32_t> readBack(UsbLink& link, int64_t nWords, uint32_t timeoutMs = 2000)
{
    std::vector<uint32_t> words(size_t(nWords > 0 ? nWords : 0));
    words.resize(size_t(link.readWords(nWords, words.data(), timeoutMs, false)));
    return words;
}

inline std::vector<uint8_t> countingBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

}  // namespace linktest
