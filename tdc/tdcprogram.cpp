// Correction program: bin codes paired into records, packed into 64-bit
// entries with control bytes, framed as one word block for the TDC engine.
#include "tdccorrection.h"

#include "bitwindow.h"
#include "tdcmessage.h"

#include <map>
#include <ostream>
#include <string>

namespace {

constexpr std::uint32_t tdcTarget = 4;
constexpr std::uint32_t addressWord = 0x80000000;     // sub-command 8, address 0
constexpr std::uint32_t memorySelectWord = 0x90010000; // sub-command 9, memory 1
constexpr std::uint32_t endWord = 0x70000000;         // sub-command 7
constexpr std::size_t entryBits = 64;
constexpr std::size_t minEntriesPerChannel = 4;
constexpr unsigned maxRecordsPerEntry = 32;           // a walk that stalls on length 0
constexpr std::uint8_t lastOfChannel = 0x10;
constexpr std::uint8_t fourthLastOfChannel = 0x20;
constexpr std::uint8_t fourthLastOfProgram = 0x80;

// Record code per pair of code suffixes (first bin, second bin). The low three
// bits of each record code give the record's length in bytes.
std::map<std::string, std::string> pairTable()
{
    return {
        {"001001", "00010001"}, {"001011", "01001001"}, {"011001", "01101001"},
        {"011011", "10001001"}, {"000001", "00011010"}, {"001000", "00100010"},
        {"000011", "10101010"}, {"011000", "00000010"}, {"000000", "00001011"},
        {"001010", "01000011"}, {"001100", "01100011"}, {"001110", "10000011"},
        {"010001", "00101011"}, {"100001", "00110011"}, {"110001", "00111011"},
        {"011010", "10100011"}, {"011100", "11000011"}, {"011110", "11100011"},
        {"010011", "11001011"}, {"100011", "11101011"}, {"110011", "01010011"},
        {"000010", "00001100"}, {"000100", "00101100"}, {"000110", "01001100"},
        {"010000", "00010100"}, {"100000", "00110100"}, {"110000", "01010100"},
        {"010010", "01110101"}, {"010100", "10010101"}, {"010110", "10110101"},
        {"100010", "11010101"}, {"100100", "11110101"}, {"100110", "00011101"},
        {"110010", "00111101"}, {"110100", "01011101"}, {"110110", "01111101"},
    };
}

// Last three characters of a code, or all of a shorter one: a short code
// then yields a key that is in no table row instead of a read before its
// start.
std::string suffixOf(const std::string &code)
{
    return code.size() <= 3 ? code : code.substr(code.size() - 3);
}

std::string prefixOf(const std::string &code)
{
    return code.size() <= 3 ? std::string() : code.substr(0, code.size() - 3);
}

// Base-2 text (at most 64 characters) to a number; false on any other
// character.
bool parseBits(const std::string &bits, std::size_t from, std::size_t count, std::uint64_t &value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (bits[i] != '0' && bits[i] != '1') {
            value = 0;
            return false;
        }
        value = (value << 1) | std::uint64_t(bits[i] == '1');
    }
    return true;
}

void appendHex(std::string &out, std::uint64_t value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        out += hex[(value >> (4 * i)) & 0xF];
}

}  // namespace

void TdcCorrection::generateProgram()
{
    programValid = true;
    const std::uint64_t totalCommits = translateCodes();

    if (!programValid) {
        entryControl.clear();
        entries.clear();
        return;
    }
    // Neither failure replaces the calibration by the identity: the user
    // would lose a correction without seeing it, and a later write would send
    // the identity in its place. There is just no program to write; the word
    // block from before stays, as after a code error.
    if (totalCommits % 64 != 0) {
        tdcMessage("Error: Total commit count not a multiple of TDC count: "
                   + std::to_string(totalCommits));
        entryControl.clear();
        entries.clear();
        return;
    }
    if (entries.size() > maxProgramSize) {
        // The entries stay, so that programSize() tells how large it came.
        tdcMessage("Error: Maximum program size exceeded.");
        return;
    }

    const std::size_t n = entries.size();
    words.clear();
    words.reserve(3 * n + 4);
    words.push_back(0);  // header, once the length is known
    words.push_back(addressWord);
    words.push_back(memorySelectWord | static_cast<std::uint32_t>((n - 1) & 0xFFFF));
    for (std::size_t i = 0; i < n; ++i) {
        words.push_back(entryControl[i]);
        words.push_back(static_cast<std::uint32_t>(entries[i] >> 32));
        words.push_back(static_cast<std::uint32_t>(entries[i] & 0xFFFFFFFF));
    }
    words.push_back(endWord);
    words[0] = (tdcTarget << 24) | static_cast<std::uint32_t>((words.size() - 1) & 0xFFFFFF);
}

std::uint64_t TdcCorrection::translateCodes()
{
    entryControl.clear();
    entries.clear();
    std::map<std::string, std::string> table = pairTable();
    std::uint64_t totalCommits = 0;
    bool oddReported = false;

    for (const TdcChannel &ch : channels) {
        totalCommits += ch.outputBinCount;
        const std::vector<std::string> &codes = ch.code;
        // The last bin of an odd count has no partner; pairing it would read
        // past the channel's codes, and the FPGA has no record for it.
        if (codes.size() % 2 != 0) {
            if (!oddReported)
                tdcMessage("Error: odd input bin count: " + std::to_string(codes.size()));
            oddReported = true;
            programValid = false;
            continue;
        }

        // Record 0 goes to the least significant end: collect the records in
        // order and join them last first, instead of inserting each at the
        // front of an ever longer string.
        std::vector<std::string> records;
        records.reserve(codes.size() / 2);
        std::size_t length = 0;
        for (std::size_t i = 0; i < codes.size(); i += 2) {
            const std::string key = suffixOf(codes[i]) + suffixOf(codes[i + 1]);
            auto row = table.find(key);
            if (row == table.end()) {
                tdcMessage("Error 1 in code translation: " + key);
                programValid = false;
                row = table.emplace(key, std::string()).first;
            }
            records.push_back(prefixOf(codes[i + 1]) + prefixOf(codes[i]) + row->second);
            length += records.back().size();
        }
        std::string bits;
        bits.reserve(length);
        for (auto r = records.rbegin(); r != records.rend(); ++r)
            bits += *r;
        packBits(bits);
    }

    if (entryControl.size() >= minEntriesPerChannel)
        entryControl[entryControl.size() - 4] |= fourthLastOfProgram;
    return totalCommits;
}

void TdcCorrection::packBits(const std::string &bits)
{
    // Cut from the end: entry 0 holds the stream's lowest 64 bits.
    std::vector<std::uint64_t> channelEntries;
    std::size_t lastChunk = 0;
    for (std::size_t end = bits.size(); end > 0;) {
        const std::size_t count = end < entryBits ? end : entryBits;
        std::uint64_t value = 0;
        if (!parseBits(bits, end - count, count, value)) {
            tdcMessage("Error 1");
            programValid = false;
        }
        channelEntries.push_back(value);
        lastChunk = count;
        end -= count;
    }
    if (channelEntries.size() < minEntriesPerChannel) {
        tdcMessage("Error 2");
        programValid = false;
        channelEntries.resize(minEntriesPerChannel, 0);
    }

    // Replay the FPGA's walk: after each entry is loaded, records are taken
    // while a whole record (up to 40 bits) is held, or, after the last entry,
    // while real bits remain. Each entry's control byte tells how many.
    // One control byte per entry (and at least minEntriesPerChannel).
    std::vector<std::uint8_t> control(channelEntries.size());
    BitWindow window;
    long long held = 0;
    std::size_t binTotal = 0;
    for (std::size_t j = 0; j < channelEntries.size(); ++j) {
        window.orShifted(channelEntries[j], held);
        held += static_cast<long long>(entryBits);
        const bool lastEntry = j + 1 == channelEntries.size();
        const long long keep = lastEntry ? static_cast<long long>(entryBits - lastChunk) : 39;
        unsigned records = 0;
        bool stalled = false;
        while (held > keep) {
            if (records == maxRecordsPerEntry) {
                stalled = true;
                break;
            }
            const unsigned long long recordBits = 8 * (window.low & 7);
            window.shiftRight(recordBits);
            held -= static_cast<long long>(recordBits);
            ++records;
        }
        binTotal += 2 * records;
        if (stalled || 2 * records > 31) {
            tdcMessage("Error 4: " + std::to_string(2 * records));
            programValid = false;
        }
        control[j] = static_cast<std::uint8_t>(records - 1);
    }

    // Every entry has its control byte, so the message's second number,
    // control bytes less entries, is always 0.
    if (binTotal != inBinsPerSegment) {
        tdcMessage("Error 3: " + std::to_string(binTotal) + "; 0");
        programValid = false;
    }
    const std::size_t n = control.size();
    control[n - 4] |= fourthLastOfChannel;
    control[n - 1] |= lastOfChannel;

    entries.insert(entries.end(), channelEntries.begin(), channelEntries.end());
    entryControl.insert(entryControl.end(), control.begin(), control.end());
}

std::size_t TdcCorrection::programSize() const
{
    return entries.size();
}

const std::vector<std::uint32_t> &TdcCorrection::programWords() const
{
    return words;
}

void TdcCorrection::writeProgram(std::ostream &out) const
{
    std::string line;
    for (std::size_t i = 0; i < entries.size() && i < entryControl.size(); ++i) {
        line.clear();
        appendHex(line, entryControl[i], 2);
        appendHex(line, entries[i] >> 32, 8);
        appendHex(line, entries[i] & 0xFFFFFFFF, 8);
        out << line << std::endl;
    }
}
