/*
 * Turns a correction map of 3-word entries into per-channel bins and uses those bins to spread raw
 * histogram contents over output bins. Each entry is a control word followed by 64 stream bits.
 * The low 4 bits of the control word give the entry's record count minus one, and bit 0x10 closes
 * a channel. A closed channel's entries form one bit stream, read lowest bit first, as code bytes
 * from kRecords, each followed by its bins' fraction bytes. applyCorrection only writes zeros
 * unless decodeCorrection produced a valid map.
 */
#include "correctionmap.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr int kNoBin = -1;   // the suffix that stands for no bin at all

// Record code -> commit counts of its first and second bin (kNoBin: the
// record has no such bin).
struct RecordRow {
    uint8_t code;
    int first;
    int second;
};
constexpr std::array<RecordRow, 36> kRecords = {{
    {0x11, 0, 0}, {0x49, 0, kNoBin}, {0x69, kNoBin, 0}, {0x89, kNoBin, kNoBin},
    {0x1A, 1, 0}, {0x22, 0, 1}, {0xAA, 1, kNoBin}, {0x02, kNoBin, 1},
    {0x0B, 1, 1}, {0x43, 0, 2}, {0x63, 0, 3}, {0x83, 0, 4},
    {0x2B, 2, 0}, {0x33, 3, 0}, {0x3B, 4, 0}, {0xA3, kNoBin, 2},
    {0xC3, kNoBin, 3}, {0xE3, kNoBin, 4}, {0xCB, 2, kNoBin}, {0xEB, 3, kNoBin},
    {0x53, 4, kNoBin}, {0x0C, 1, 2}, {0x2C, 1, 3}, {0x4C, 1, 4},
    {0x14, 2, 1}, {0x34, 3, 1}, {0x54, 4, 1}, {0x75, 2, 2},
    {0x95, 2, 3}, {0xB5, 2, 4}, {0xD5, 3, 2}, {0xF5, 3, 3},
    {0x1D, 3, 4}, {0x3D, 4, 2}, {0x5D, 4, 3}, {0x7D, 4, 4},
}};

constexpr uint32_t kLastEntryBit = 0x10;

// Linear search; with a duplicated code the first row would win.
const RecordRow* recordRow(uint32_t code)
{
    for (const RecordRow& row : kRecords)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Fraction bytes of a bin with this many commits.
constexpr int prefixBytes(int commits)
{
    // Matches readBin: 0 commits have no fraction byte, 1 has z, 2 or more have z and x.
    if (commits == kNoBin || commits == 0)
        return 0;
    return commits == 1 ? 1 : 2;
}

// Every code's low 3 bits are its record's length in bytes: the code byte
// and the fraction bytes of both bins. Checked here once, so that decoding
// can take a known code's length as given.
constexpr bool recordLengthsFitCodes()
{
    for (const RecordRow& row : kRecords)
        if ((row.code & 7) != 1 + prefixBytes(row.first) + prefixBytes(row.second))
            return false;
    return true;
}
static_assert(recordLengthsFitCodes(), "a record code whose length bits do not fit its bins");

// The bits of one channel's entries, entry 0 lowest.
class BitStream {
public:
    explicit BitStream(std::vector<uint64_t> entries) : entries(std::move(entries)) {}
    bool take(int count, uint32_t& value)
    {
        value = 0;
        // A failed take leaves the position unchanged. An 8-bit take at bit 60 takes bits 60..63
        // of entry 0 and bits 0..3 of entry 1.
        if (at + uint64_t(count) > 64 * uint64_t(entries.size()))
            return false;
        for (int i = 0; i < count; ++i, ++at)
            value |= uint32_t((entries[at / 64] >> (at % 64)) & 1) << i;
        return true;
    }

private:
    std::vector<uint64_t> entries;
    uint64_t at = 0;
};

// Reads one bin's fraction bytes: z, then x for 2 or more commits.
bool readBin(BitStream& bits, int commits, std::vector<CorrectionBin>& out)
{
    // A missing bin adds nothing to out, so a record yields 0, 1 or 2 bins.
    if (commits == kNoBin)
        return true;
    CorrectionBin bin;
    bin.commits = uint8_t(commits);
    uint32_t v = 0;
    if (commits >= 1) {
        if (!bits.take(8, v))
            return false;
        bin.z = uint8_t(v);
    }
    if (commits >= 2) {
        if (!bits.take(8, v))
            return false;
        bin.x = uint8_t(v);
    }
    out.push_back(bin);
    return true;
}

// Decodes one channel's entries and control bytes into its bins.
bool decodeChannel(const std::vector<uint64_t>& entries, uint64_t records,
                   std::vector<CorrectionBin>& bins, std::string& problem)
{
    BitStream bits(entries);
    // Only the counted records are read; stream bits left after them are ignored.
    for (uint64_t r = 0; r < records; ++r) {
        uint32_t code = 0;
        if (!bits.take(8, code)) {
            problem = "stream shorter than its records";
            return false;
        }
        const RecordRow* row = recordRow(code);
        if (!row) {
            problem = "unknown record code " + std::to_string(code);
            return false;
        }
        if (!readBin(bits, row->first, bins) || !readBin(bits, row->second, bins)) {
            problem = "stream shorter than its records";
            return false;
        }
    }
    return true;
}

CorrectionMap invalid(const std::string& why)
{
    CorrectionMap map;
    map.problem = why;
    return map;
}

}  // namespace

CorrectionMap decodeCorrection(const std::vector<uint32_t>& words)
{
    if (words.empty() || words.size() % 3 != 0)
        return invalid("no whole entries");
    CorrectionMap map;
    std::vector<uint64_t> entries;
    uint64_t records = 0;
    for (size_t i = 0; i < words.size(); i += 3) {
        const uint32_t control = words[i];
        // words[i+2] supplies stream bits 0..31.
        entries.push_back(uint64_t(words[i + 1]) << 32 | words[i + 2]);
        // For example, control 0x13 adds 4 records and closes the channel.
        records += (control & 0xF) + 1;
        if (!(control & kLastEntryBit))
            continue;
        std::vector<CorrectionBin> bins;
        if (!decodeChannel(entries, records, bins, map.problem))
            return invalid(map.problem);
        // The first channel fixes inBins, and every later channel must match it.
        if (map.channels == 0)
            map.inBins = uint32_t(bins.size());
        else if (bins.size() != map.inBins)
            return invalid("channels of different lengths");
        // The sum of commits sets the output bins per segment; bins with 1, 0 and 2 commits give
        // 3.
        uint32_t commits = 0;
        for (const CorrectionBin& b : bins)
            commits += b.commits;
        map.outBins.push_back(commits);
        map.bins.insert(map.bins.end(), bins.begin(), bins.end());
        ++map.channels;
        entries.clear();
        records = 0;
    }
    // Entries after the last closing bit form no channel and make the map invalid.
    if (!entries.empty())
        return invalid("last channel not closed");
    if (map.channels != 64 && map.channels != 256)
        return invalid("channel count " + std::to_string(map.channels));
    if (map.inBins == 0)
        return invalid("no input bins");
    map.valid = true;
    return map;
}

void applyCorrection(const CorrectionMap& map, int pixel, const std::vector<double>& raw,
                     uint32_t segments, std::vector<double>& out)
{
    // The size of out decides how many output bins are kept.
    std::fill(out.begin(), out.end(), 0.0);
    if (!map.valid)
        return;
    const uint32_t channel = map.channelOf(pixel);
    const CorrectionBin* bins = &map.bins[size_t(channel) * map.inBins];
    const size_t outPerSegment = map.outBins[channel];
    // raw holds segments of inBins each back to back, and out holds segments of outPerSegment
    // each.
    for (uint32_t s = 0; s < segments; ++s) {
        const size_t inBase = size_t(s) * map.inBins;
        const size_t outBase = size_t(s) * outPerSegment;
        // Output bins of this segment that the histogram holds.
        const size_t limit =
            std::min(outPerSegment, out.size() > outBase ? out.size() - outBase : size_t(0));
        auto add = [&](size_t at, double v) {
            // Writes beyond the segment's limit or the end of out are dropped.
            if (at < limit)
                out[outBase + at] += v;
        };
        size_t open = 0;   // the output bin being filled
        for (uint32_t k = 0; k < map.inBins && inBase + k < raw.size(); ++k) {
            const double content = raw[inBase + k];
            const CorrectionBin& b = bins[k];
            const double z = b.z / 256.0;
            switch (b.commits) {
            case 0:
                add(open, content);
                break;
            // Content 100 with z 64 gives 75 to the open bin and 25 to the next one.
            case 1:
                add(open, content * (1.0 - z));
                add(open + 1, content * z);
                break;
            default: {
                const double x = b.x / 256.0;
                // With 3 commits and x = z = 64, 0.25 goes to open, 0.25 to each of the two middle
                // bins and 0.25 to open+3. max() keeps y at 0 when x+z exceeds 1.
                const double y = std::max(0.0, 1.0 - x - z) / (b.commits - 1);
                add(open, content * x);
                for (uint32_t i = 1; i < b.commits; ++i)
                    add(open + i, content * y);
                add(open + b.commits, content * z);
                break;
            }
            }
            open += b.commits;
        }
    }
}

}  // namespace sim
