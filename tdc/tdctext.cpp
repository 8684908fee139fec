// Correction text: one header line, then per channel a channel line, a title
// line, one line per input bin and a terminator line, fields split by ";".
#include "tdccorrection.h"

#include "bincode.h"
#include "boundedlines.h"
#include "tdcmessage.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr std::size_t tdcCount = 64;
constexpr std::size_t pixelCount = 256;
constexpr std::int32_t maxSegments = 8;
// Every input bin takes at least 4 bits of the program (a one-byte record
// per pair) and closes at most 4 output bins, so a correction beyond these,
// in all its channels together, could never be written to the FPGA. Bounding the counts keeps a damaged
// file from making the reader allocate without limit.
constexpr std::int32_t inputBinBound = static_cast<std::int32_t>(TdcCorrection::maxInputBins);
constexpr std::int32_t maxOutputBins = 4 * inputBinBound;

const char *const titleLine =
    "Position [ps];Size [ps];First bin;Commit count;Factors;Code;";
const char *const terminatorLine = "0-0-0-0-0-0-0-0-0-0-0-0-0;;;;;;";

// Writes the line and flushes, so that a file cut short by a crash still
// ends with whole lines.
void putLine(std::ostream &out, const std::string &line)
{
    out << line << std::endl;
}

// Formatting that no stream locale can change: the file format wants "." as
// the decimal point and no digit grouping.
std::string fixed3(double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

template <typename Integer>
std::string decimal(Integer value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string::npos) {
            fields.push_back(text.substr(from));
            return fields;
        }
        fields.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

std::string_view trimmed(std::string_view text)
{
    const char *blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Signed 32-bit decimal with blanks around it; anything else counts as 0.
std::int32_t toInt(const std::string &field)
{
    std::string_view text = trimmed(field);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return 0;
    return value;
}

// Decimal fraction in the C locale with blanks around it; else 0.
double toDouble(const std::string &field)
{
    std::string_view text = trimmed(field);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return 0.0;
    return value;
}

// The longest line a correction can hold is a bin line of five numbers, a
// few hundred characters even for the largest doubles; anything beyond this
// is no correction text.
constexpr std::size_t maxLineLength = 4096;


}  // namespace

void TdcCorrection::save(std::ostream &out) const
{
    putLine(out, "Segments:;" + decimal(segmentCount) + ";Input:;" + decimal(inBinsPerSegment)
                     + ";Output:;" + decimal(outBinsPerSegment) + ";" + (perPixel ? "1" : "0"));
    std::string line;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const TdcChannel &ch = channels[c];
        const std::size_t bins = ch.position.size();
        putLine(out, "TDC:;" + decimal(c) + ";Input bin count;" + decimal(bins)
                         + ";Output bin count;" + decimal(ch.outputBinCount) + ";");
        putLine(out, titleLine);
        for (std::size_t k = 0; k < bins; ++k) {
            const TdcFactor f = ch.factors[k].empty() ? TdcFactor() : ch.factors[k][0];
            line = fixed3(ch.position[k]);
            line += ';';
            line += fixed3(ch.size[k]);
            line += ';';
            line += decimal(ch.firstBin[k]);
            line += ';';
            line += decimal(ch.commitCount[k]);
            line += ';';
            line += fixed3(f.x) + "," + fixed3(f.y) + "," + fixed3(f.z);
            line += ';';
            line += ch.code[k];
            line += ';';
            putLine(out, line);
        }
        putLine(out, terminatorLine);
    }
}

TdcCorrection::LoadResult TdcCorrection::load(std::istream &in)
{
    BoundedLineReader reader(in, maxLineLength);
    std::string line;
    LoadResult result;
    auto fail = [&](int check) {
        result.ok = false;
        result.check = check;
        result.line = reader.number();
        tdcMessage("Error reading stats " + std::to_string(check) + ".");
        reset();
        return result;
    };
    // The line is refused before it is split: its fields would cost memory
    // in proportion to the file.
    auto nextFields = [&](std::vector<std::string> &fields) {
        if (!reader.next(line))
            return false;
        fields = split(line, ';');
        return true;
    };
    auto tooLong = [&]() {
        result.ok = false;
        result.check = 0;
        result.line = reader.number();
        tdcMessage("Error reading stats: line " + std::to_string(result.line)
                   + " is longer than " + std::to_string(maxLineLength) + " characters.");
        reset();
        return result;
    };

    std::vector<std::string> header;
    if (!nextFields(header))
        return tooLong();
    if (header.size() < 6)
        return fail(1);
    const std::int32_t segmentsRead = toInt(header[1]);
    const std::int32_t inBins = toInt(header[3]);
    const std::int32_t outBins = toInt(header[5]);
    // The raw histogram is cut into 1 to 8 segments; callers divide by the
    // segment count, and the lengths they derive must not wrap.
    // (Too many input bins are refused below, with the bound named.)
    if (segmentsRead < 1 || segmentsRead > maxSegments || inBins < 0 || outBins < 0
        || outBins > maxOutputBins)
        return fail(1);
    segmentCount = static_cast<std::uint32_t>(segmentsRead);
    inBinsPerSegment = static_cast<std::uint32_t>(inBins);
    outBinsPerSegment = static_cast<std::uint32_t>(outBins);
    perPixel = header.size() >= 7 && toInt(header[6]) != 0;

    // A correction larger than the bound is refused before its channels
    // are read, for the size it declares: deep in the file, the line where
    // the bound is passed is a well-formed one.
    const std::size_t channelCount = perPixel ? pixelCount : tdcCount;
    const std::int64_t declaredBins = std::int64_t(channelCount) * segmentsRead * inBins;
    if (declaredBins > inputBinBound) {
        result.binsFound = static_cast<std::size_t>(declaredBins);
        return fail(1);
    }

    channels.assign(channelCount, TdcChannel());
    std::vector<std::string> f;
    // The bound holds for the channels together: 256 channels of the most
    // one may hold would make the reader keep a file of hundreds of
    // megabytes, for a correction the FPGA could never take.
    std::int64_t binsInAll = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        TdcChannel &ch = channels[c];
        if (!nextFields(f))
            return tooLong();
        if (f.size() < 6 || toInt(f[1]) != static_cast<std::int32_t>(c))
            return fail(1);
        const std::int32_t bins = toInt(f[3]);
        const std::int32_t outputBins = toInt(f[5]);
        if (bins < 0 || outputBins < 0)
            return fail(1);
        binsInAll += bins;
        if (binsInAll > inputBinBound) {
            result.binsFound = static_cast<std::size_t>(binsInAll);
            return fail(1);
        }
        ch.outputBinCount = static_cast<std::uint32_t>(outputBins);
        // The vectors grow with the bin lines actually read: a count that
        // the file does not back with lines allocates nothing.
        const auto n = static_cast<std::size_t>(bins);
        if (!reader.next(line))  // title
            return tooLong();

        std::int64_t commitSum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!nextFields(f))
                return tooLong();
            if (f.size() < 6)
                return fail(2);
            const std::int32_t first = toInt(f[2]);
            const std::int32_t commits = toInt(f[3]);
            const std::vector<std::string> parts = split(f[4], ',');
            if (parts.size() < 3)
                return fail(3);
            // Counts are never negative, and the program is packed from the
            // codes as they stand: a malformed one would shift every record
            // after it.
            if (first < 0 || commits < 0 || !isBinCode(f[5]))
                return fail(2);
            ch.counts.push_back(0);
            ch.position.push_back(toDouble(f[0]));
            ch.size.push_back(toDouble(f[1]));
            ch.firstBin.push_back(static_cast<std::uint32_t>(first));
            ch.commitCount.push_back(static_cast<std::uint32_t>(commits));
            ch.factors.push_back(
                {TdcFactor{toDouble(parts[0]), toDouble(parts[1]), toDouble(parts[2])}});
            ch.code.push_back(f[5]);
            commitSum += commits;
        }
        if (commitSum != outputBins)
            return fail(4);
        if (!reader.next(line))  // terminator
            return tooLong();
    }
    return result;
}
