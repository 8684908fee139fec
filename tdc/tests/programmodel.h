// An independent model of the correction program for the tests: the pair
// table as data, the entries a stream of records must give, the control bytes
// the FPGA's walk needs, and a decoder back to bin codes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct PairRow {
    const char *key;        // suffix of bin 2i, then of bin 2i + 1
    std::uint8_t record;    // record code
    unsigned bytes;         // whole record length
};

inline const std::vector<PairRow> &pairRows()
{
    static const std::vector<PairRow> rows = {
        {"001001", 0x11, 1}, {"001011", 0x49, 1}, {"011001", 0x69, 1}, {"011011", 0x89, 1},
        {"000001", 0x1A, 2}, {"001000", 0x22, 2}, {"000011", 0xAA, 2}, {"011000", 0x02, 2},
        {"000000", 0x0B, 3}, {"001010", 0x43, 3}, {"001100", 0x63, 3}, {"001110", 0x83, 3},
        {"010001", 0x2B, 3}, {"100001", 0x33, 3}, {"110001", 0x3B, 3}, {"011010", 0xA3, 3},
        {"011100", 0xC3, 3}, {"011110", 0xE3, 3}, {"010011", 0xCB, 3}, {"100011", 0xEB, 3},
        {"110011", 0x53, 3}, {"000010", 0x0C, 4}, {"000100", 0x2C, 4}, {"000110", 0x4C, 4},
        {"010000", 0x14, 4}, {"100000", 0x34, 4}, {"110000", 0x54, 4}, {"010010", 0x75, 5},
        {"010100", 0x95, 5}, {"010110", 0xB5, 5}, {"100010", 0xD5, 5}, {"100100", 0xF5, 5},
        {"100110", 0x1D, 5}, {"110010", 0x3D, 5}, {"110100", 0x5D, 5}, {"110110", 0x7D, 5},
    };
    return rows;
}

// Prefix bits in front of a suffix: none for 0 commits (and "011"), the z
// byte for 1, the x and z bytes for 2 to 4.
inline unsigned prefixBits(const std::string &suffix)
{
    if (suffix == "000")
        return 8;
    if (suffix == "010" || suffix == "100" || suffix == "110")
        return 16;
    return 0;
}

// A record as a number and its length in bits.
struct Record {
    std::uint64_t value;
    unsigned bits;
};

// Entries of one channel: record 0 in the lowest bits, each further record
// directly above; the last entry holds what is left in its low bits.
inline std::vector<std::uint64_t> streamEntries(const std::vector<Record> &records)
{
    std::vector<std::uint64_t> entries;
    std::size_t position = 0;
    for (const Record &r : records)
        for (unsigned b = 0; b < r.bits; ++b, ++position) {
            if (position / 64 == entries.size())
                entries.push_back(0);
            entries[position / 64] |= ((r.value >> b) & 1u) << (position % 64);
        }
    return entries;
}

// Control bytes of one channel (without the program's own bit 7): a record
// starting at stream bit s is taken once the loaded entries hold s + 40 bits,
// or with the last entry; bits 0-3 count the records taken per entry minus 1.
inline std::vector<std::uint8_t> controlBytes(const std::vector<Record> &records)
{
    std::size_t total = 0;
    for (const Record &r : records)
        total += r.bits;
    const std::size_t entries = (total + 63) / 64;
    std::vector<unsigned> taken(entries, 0);
    std::size_t start = 0;
    for (const Record &r : records) {
        std::size_t entry = (start + 40 + 63) / 64 - 1;
        if (entry > entries - 1)
            entry = entries - 1;
        ++taken[entry];
        start += r.bits;
    }
    std::vector<std::uint8_t> control;
    for (unsigned n : taken)
        control.push_back(static_cast<std::uint8_t>(n - 1));
    control[entries - 4] |= 0x20;
    control[entries - 1] |= 0x10;
    return control;
}

inline std::string binaryText(std::uint64_t value, unsigned digits)
{
    std::string text;
    for (unsigned i = digits; i-- > 0;)
        text += ((value >> i) & 1u) ? '1' : '0';
    return text;
}

// Reads `pairs` records from a channel's entries back into bin codes; false
// when a record code is not in the table or its length disagrees with it.
inline bool decodeChannel(const std::vector<std::uint64_t> &entries, std::size_t pairs,
                          std::vector<std::string> &codes)
{
    std::map<std::uint8_t, std::pair<const char *, unsigned>> byRecord;
    for (const PairRow &row : pairRows())
        byRecord[row.record] = {row.key, row.bytes};
    std::size_t position = 0;
    auto read = [&](unsigned bits) {
        std::uint64_t value = 0;
        for (unsigned b = 0; b < bits; ++b, ++position)
            if (position / 64 < entries.size())
                value |= ((entries[position / 64] >> (position % 64)) & 1u) << b;
        return value;
    };
    codes.clear();
    for (std::size_t i = 0; i < pairs; ++i) {
        const auto row = byRecord.find(static_cast<std::uint8_t>(read(8)));
        if (row == byRecord.end())
            return false;
        const std::string key = row->second.first;
        const std::string first = key.substr(0, 3);
        const std::string second = key.substr(3);
        if (8 + prefixBits(first) + prefixBits(second) != 8 * row->second.second)
            return false;
        codes.push_back(binaryText(read(prefixBits(first)), prefixBits(first)) + first);
        codes.push_back(binaryText(read(prefixBits(second)), prefixBits(second)) + second);
    }
    return true;
}
