// The correction program: pairing, packing, control bytes, the word block,
// its text, its size limit and its failures.
#include "bitwindow.h"
#include "programmodel.h"
#include "tdccorrection.h"
#include "tdctestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Gives every channel the same codes and input bin count.
void setAllCodes(TdcCorrection &t, const std::vector<std::string> &codes)
{
    t.inBinsPerSegment = static_cast<std::uint32_t>(codes.size());
    for (TdcChannel &ch : t.channels)
        ch.code = codes;
}

std::vector<std::uint64_t> channelEntries(const TdcCorrection &t, std::size_t channel,
                                          std::size_t perChannel)
{
    return {t.entries.begin() + channel * perChannel,
            t.entries.begin() + (channel + 1) * perChannel};
}

std::vector<std::uint8_t> channelControl(const TdcCorrection &t, std::size_t channel,
                                         std::size_t perChannel)
{
    return {t.entryControl.begin() + channel * perChannel,
            t.entryControl.begin() + (channel + 1) * perChannel};
}

// Every code "00000000000": each pair is the 3-byte record 0x00000B, a
// channel 70 records or 1680 bits, 27 entries.
TEST(TdcProgram, IdentityProgram)
{
    const TdcCorrection fresh;
    TdcCorrection computed;
    computed.compute(std::vector<std::uint64_t>(256 * 28, 1), 28, 2, 8, false);
    computed.reset();
    for (const TdcCorrection *t : {&fresh, static_cast<const TdcCorrection *>(&computed)}) {
        const TdcCorrection &p = *t;
        SCOPED_TRACE(t == &fresh ? "after construction" : "after reset");
        ASSERT_EQ(p.programSize(), 1728u);
        const std::vector<std::uint32_t> &w = p.programWords();
        ASSERT_EQ(w.size(), 5188u);
        EXPECT_EQ(w[0], 0x04001443u);
        EXPECT_EQ(w[1], 0x80000000u);
        EXPECT_EQ(w[2], 0x900106BFu);
        EXPECT_EQ(w[3], 0x01u);
        EXPECT_EQ(w[4], 0x000B0000u);
        EXPECT_EQ(w[5], 0x0B00000Bu);
        EXPECT_EQ(w.back(), 0x70000000u);
        for (std::size_t i = 0; i < p.programSize(); ++i) {
            EXPECT_EQ(w[3 + 3 * i], p.entryControl[i]);
            EXPECT_EQ(w[4 + 3 * i], p.entries[i] >> 32);
            EXPECT_EQ(w[5 + 3 * i], p.entries[i] & 0xFFFFFFFFu);
        }

        std::vector<std::uint8_t> control = {0x01, 0x01};
        for (int i = 0; i < 8; ++i)
            control.insert(control.end(), {0x02, 0x02, 0x01});
        control[23] |= 0x20;
        control.push_back(0x11);
        for (std::size_t c = 0; c < 64; ++c) {
            std::vector<std::uint8_t> expected = control;
            if (c == 63)
                expected[23] |= 0x80;
            EXPECT_EQ(channelControl(p, c, 27), expected) << "channel " << c;
        }

        const std::vector<std::string> lines = programLines(p);
        ASSERT_EQ(lines.size(), 1728u);
        EXPECT_EQ(lines[0], "01000b00000b00000b");
        EXPECT_EQ(lines[1], "010b00000b00000b00");
        EXPECT_EQ(lines[2], "0200000b00000b0000");
        EXPECT_EQ(lines[23], "2200000b00000b0000");
        for (std::size_t c = 0; c < 64; ++c)
            EXPECT_EQ(lines[27 * c + 26], "11" + std::string(16, '0')) << "channel " << c;
        EXPECT_EQ(lines[27 * 63 + 23].substr(0, 2), "a2");
    }
}

// Each row of the pair table, repeated over 64 bins: the record code sits in
// the low byte, then bin 2i's z and x bytes, then bin 2i + 1's, and the
// control bytes let the walk take every record.
TEST(TdcProgram, PairTableRows)
{
    const std::uint8_t firstX = 0xA5, firstZ = 0x3C, secondX = 0xC3, secondZ = 0x5A;
    auto code = [](const std::string &suffix, std::uint8_t x, std::uint8_t z) {
        if (prefixBits(suffix) == 16)
            return binaryText(x, 8) + binaryText(z, 8) + suffix;
        if (prefixBits(suffix) == 8)
            return binaryText(z, 8) + suffix;
        return suffix;
    };
    for (const PairRow &row : pairRows()) {
        SCOPED_TRACE(row.key);
        const std::string first = std::string(row.key).substr(0, 3);
        const std::string second = std::string(row.key).substr(3);

        Record record{row.record, 8};
        auto addBytes = [&record](const std::string &suffix, std::uint8_t x, std::uint8_t z) {
            if (prefixBits(suffix) >= 8) {
                record.value |= std::uint64_t(z) << record.bits;
                record.bits += 8;
            }
            if (prefixBits(suffix) == 16) {
                record.value |= std::uint64_t(x) << record.bits;
                record.bits += 8;
            }
        };
        addBytes(first, firstX, firstZ);
        addBytes(second, secondX, secondZ);
        ASSERT_EQ(record.bits, 8 * row.bytes);
        ASSERT_EQ(row.record & 7u, row.bytes);

        std::vector<std::string> codes;
        for (int i = 0; i < 32; ++i) {
            codes.push_back(code(first, firstX, firstZ));
            codes.push_back(code(second, secondX, secondZ));
        }
        TdcCorrection t;
        setAllCodes(t, codes);
        CerrCapture err;
        t.generateProgram();
        EXPECT_EQ(err.text(), "");

        const std::vector<Record> records(32, record);
        const std::vector<std::uint64_t> expected = streamEntries(records);
        ASSERT_EQ(t.programSize(), 64 * expected.size());
        EXPECT_EQ(t.programWords().size(), 3 * t.programSize() + 4);
        std::vector<std::uint8_t> control = controlBytes(records);
        for (std::size_t c : {std::size_t(0), std::size_t(63)}) {
            EXPECT_EQ(channelEntries(t, c, expected.size()), expected);
            if (c == 63)
                control[control.size() - 4] |= 0x80;
            EXPECT_EQ(channelControl(t, c, expected.size()), control);
        }
    }
}

// 64 channels of 1024 one-commit bins: 512 records of 24 bits, exactly 192
// entries each. One wider record in channel 0 needs a 193rd entry: the
// calibration stays, the size tells how large the program came, and the
// block from before (the identity's) is not replaced by one the FPGA cannot
// hold.
TEST(TdcProgram, ProgramSizeLimit)
{
    struct Case {
        const char *name;
        bool widen;
        std::size_t entries;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"12288 entries", false, 12288, {}},
        {"12289 entries", true, 12289, {"Error: Maximum program size exceeded."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TdcCorrection t;
        setAllCodes(t, std::vector<std::string>(1024, "00000000000"));
        if (c.widen) {
            t.channels[0].code[0] = "0000000000000000010";
            t.channels[0].code[1] = "0000000000000000010";
        }
        const std::vector<std::uint32_t> before = t.programWords();
        CerrCapture err;
        t.generateProgram();
        EXPECT_EQ(err.lines(), c.messages);
        EXPECT_EQ(t.programSize(), c.entries);
        EXPECT_EQ(t.channels[0].code.size(), 1024u);
        if (c.widen) {
            EXPECT_EQ(t.programWords(), before);
            EXPECT_EQ(t.channels[0].code[0], "0000000000000000010");
        } else {
            EXPECT_EQ(t.programWords().size(), 3 * c.entries + 4);
            EXPECT_EQ(t.programWords()[0], 0x04000000u | (3 * c.entries + 3));
            EXPECT_EQ(t.programWords()[2], 0x90010000u | (c.entries - 1));
        }
    }
}

// Failures that leave no program: entries and control bytes empty, the word
// block from before kept.
TEST(TdcProgram, FailuresLeaveNoProgram)
{
    struct Case {
        const char *name;
        std::function<void(TdcCorrection &)> setup;
        std::string firstMessage;
        std::size_t firstMessageCount;
    };
    const std::vector<Case> cases = {
        {"stream of 64 bits only",
         [](TdcCorrection &t) { setAllCodes(t, std::vector<std::string>(16, "001")); },
         "Error 2", 64},
        {"empty code",
         [](TdcCorrection &t) { t.channels[5].code[7] = ""; },
         "Error 1 in code translation: 000", 1},
        {"one-character code",
         [](TdcCorrection &t) { t.channels[5].code[6] = "1"; },
         "Error 1 in code translation: 1000", 1},
        {"same missing pair in every channel",
         [](TdcCorrection &t) {
             for (TdcChannel &ch : t.channels)
                 ch.code[0] = "11";
         },
         "Error 1 in code translation: 11000", 1},
        {"suffix of no bin code",
         [](TdcCorrection &t) { t.channels[0].code[3] = "11111111111"; },
         "Error 1 in code translation: 000111", 1},
        {"odd number of input bins",
         [](TdcCorrection &t) {
             std::vector<std::string> codes(139, "00000000000");
             setAllCodes(t, codes);
         },
         "Error: odd input bin count: 139", 1},
        {"bins decoded differ from the input bin count",
         [](TdcCorrection &t) { t.inBinsPerSegment = 138; },
         "Error 3: 140; 0", 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TdcCorrection t;
        c.setup(t);
        const std::vector<std::uint32_t> marker = {0xDEADBEEF, 1, 2};
        t.words = marker;
        CerrCapture err;
        t.generateProgram();
        const std::vector<std::string> lines = err.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.firstMessage);
        EXPECT_EQ(std::size_t(std::count(lines.begin(), lines.end(), c.firstMessage)),
                  c.firstMessageCount);
        EXPECT_FALSE(t.programValid);
        EXPECT_EQ(t.programSize(), 0u);
        EXPECT_TRUE(t.entryControl.empty());
        EXPECT_EQ(t.programWords(), marker);
        EXPECT_TRUE(programLines(t).empty());
    }
}

// A record of length 0 would hold the walk in place for ever, so it stops
// an entry after 32 records and reports it as 64 bins. Records of a byte or
// more cannot get there: one entry adds 64 bits to the at most 39 held, so
// at most 13 records complete after it (12 in a stream of whole bytes, as
// the last entry of a channel of 1-byte records shows in PairTableRows).
TEST(TdcProgram, WalkStopsAtRecordsOfLengthZero)
{
    auto repeated = [](const std::vector<std::string> &lines, std::size_t times) {
        std::vector<std::string> all;
        for (std::size_t i = 0; i < times; ++i)
            all.insert(all.end(), lines.begin(), lines.end());
        return all;
    };
    struct Case {
        const char *name;
        std::function<void(TdcCorrection &)> setup;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        // 8 prefix bits too many: after the first record the walk reads
        // zeros, in this and every later entry of the channel.
        {"code longer than its suffix allows",
         [](TdcCorrection &t) { t.channels[0].code[1] = std::string(16, '0') + "000"; },
         [&] {
             std::vector<std::string> m(27, "Error 4: 64");
             m.push_back("Error 3: 1728; 0");
             return m;
         }()},
        // One entry of eight 1-byte records, padded with three zero entries:
        // the first four records are taken after entry 0, the other four
        // after entry 1, then only zeros.
        {"stream padded with zero entries",
         [](TdcCorrection &t) { setAllCodes(t, std::vector<std::string>(16, "001")); },
         repeated({"Error 2", "Error 4: 64", "Error 4: 64", "Error 4: 64", "Error 3: 200; 0"},
                  64)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TdcCorrection t;
        c.setup(t);
        const std::vector<std::uint32_t> marker = {0xDEADBEEF, 1, 2};
        t.words = marker;
        CerrCapture err;
        t.generateProgram();
        EXPECT_EQ(err.lines(), c.messages);
        EXPECT_FALSE(t.programValid);
        EXPECT_EQ(t.programSize(), 0u);
        EXPECT_EQ(t.programWords(), marker);
    }
}

// The odd count may come straight from a calibration (700 raw bins in 4
// segments); its program is refused without reading past the last code.
TEST(TdcProgram, CalibrationWithOddBinCountHasNoProgram)
{
    TdcCorrection t;
    t.compute(std::vector<std::uint64_t>(256 * 700, 1), 700, 4, 200, false);
    const std::vector<std::uint32_t> before = t.programWords();
    CerrCapture err;
    t.generateProgram();
    EXPECT_EQ(err.lines(), std::vector<std::string>{"Error: odd input bin count: 175"});
    EXPECT_EQ(t.programSize(), 0u);
    EXPECT_EQ(t.programWords(), before);
    EXPECT_EQ(t.inBinsPerSegment, 175u);
}

// The commit total must be a multiple of 64 (the TDC count); one channel's
// output bin count moves the identity total of 8960 off it. A total that is
// a multiple of 32 only is refused too: no program, the block from before
// kept and the calibration left as it is. The codes alone decide the
// program of an accepted total.
TEST(TdcProgram, CommitTotalNotAMultipleOfTheTdcCount)
{
    struct Case {
        std::uint32_t channel3Bins;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {141, {"Error: Total commit count not a multiple of TDC count: 8961"}},
        {172, {"Error: Total commit count not a multiple of TDC count: 8992"}},  // 281 x 32
        {204, {}},                                                             // 141 x 64
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel3Bins);
        TdcCorrection t;
        t.channels[3].outputBinCount = c.channel3Bins;
        t.words = {1, 2, 3};
        CerrCapture err;
        t.generateProgram();
        EXPECT_EQ(err.lines(), c.messages);
        // Never replaced by the identity correction.
        EXPECT_EQ(t.channels[3].outputBinCount, c.channel3Bins);
        EXPECT_TRUE(t.programValid);
        if (c.messages.empty()) {
            EXPECT_EQ(t.programSize(), 1728u);
            EXPECT_EQ(t.programWords()[0], 0x04001443u);
            EXPECT_EQ(t.programWords().size(), 5188u);
        } else {
            EXPECT_EQ(t.programSize(), 0u);
            EXPECT_EQ(t.programWords(), (std::vector<std::uint32_t>{1, 2, 3}));
        }
    }
}

// The window against a 256-bit reference for every shift count, including
// those of 64 and more and the negative ones of a record that ran past the
// bits held.
TEST(TdcProgram, BitWindowShiftsForEveryCount)
{
    using Bits = std::bitset<256>;
    const std::uint64_t startLow = 0x0123456789ABCDEFull, startHigh = 0xF0E1D2C3B4A59687ull;
    const std::uint64_t value = 0x8000000180F00F01ull;
    auto bitsOf = [](std::uint64_t low, std::uint64_t high) {
        return (Bits(high) << 64) | Bits(low);
    };
    const Bits mask = (Bits().set() << 128) ^ Bits().set();
    for (long long shift = -70; shift <= 140; ++shift) {
        BitWindow w{startLow, startHigh};
        w.orShifted(value, shift);
        Bits expected = bitsOf(startLow, startHigh);
        expected |= shift >= 0 ? (Bits(value) << std::size_t(shift)) & mask
                               : Bits(value) >> std::size_t(-shift);
        EXPECT_EQ(bitsOf(w.low, w.high), expected) << "or at " << shift;
    }
    for (unsigned long long count = 0; count <= 140; ++count) {
        BitWindow w{startLow, startHigh};
        w.shiftRight(count);
        EXPECT_EQ(bitsOf(w.low, w.high), bitsOf(startLow, startHigh) >> std::size_t(count))
            << "shift by " << count;
    }
}

}  // namespace
