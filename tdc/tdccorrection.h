// TDC code-density correction: per-channel bin calibration, the FPGA
// correction program built from it, and its semicolon-separated text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Split fractions of one input bin, as parts of the bin's content (by width).
struct TdcFactor {
    double x = 0.0;  // part before the bin's first commit (to output bin firstBin)
    double y = 0.0;  // part filling one whole output bin inside the bin (2+ commits)
    double z = 0.0;  // part after the bin's last commit; the whole bin with no commit
};

// Calibration of one channel (one TDC, or one pixel). Every per-bin vector
// holds one element per input bin of one segment; counts is empty after a
// reset.
struct TdcChannel {
    std::uint64_t total = 0;           // sum of counts
    std::uint32_t outputBinCount = 0;  // output bins (commits) of the channel
    std::vector<std::uint64_t> counts;     // density counts, folded
    std::vector<double> position;          // ps, start of the bin on the segment
    std::vector<double> size;              // ps, width of the bin
    std::vector<std::uint32_t> firstBin;   // commits before this bin
    std::vector<std::uint32_t> commitCount;  // output boundaries inside the bin
    std::vector<std::vector<TdcFactor>> factors;  // exactly one triple per bin
    std::vector<std::string> code;         // bin code string, input to the program
};

// The correction engine. A plain value class: the owner holds it by value and
// calls it from one thread. Messages go to std::cerr, one line each.
class TdcCorrection {
public:
    // The FPGA's correction memory holds at most this many 64-bit entries.
    static constexpr std::size_t maxProgramSize = 12288;
    // The most input bins a loaded correction holds in all its channels
    // together: every input bin takes at least 4 bits of the program, so a
    // correction beyond this could never be written to the FPGA.
    static constexpr std::size_t maxInputBins = maxProgramSize * 64 / 4;

    // Identity correction with its program, but segments() == 0 until the
    // first compute, reset or load, so no raw length matches it yet.
    TdcCorrection();

    // What compute did with its input.
    enum class ComputeResult {
        Calibrated,     // a new calibration, or the identity correction
        TooShort,       // fewer than 256 x rawLength elements: nothing changed
        NoOutputBins,   // outBinsPerSegment 0: refused, nothing changed
        SumsOverflow,   // a count or total leaves 64 bits: refused, nothing changed
    };

    // Calibrates from `density`: 256 pixel histograms of rawLength bins each,
    // pixel p's bin w at p * rawLength + w. Too short a histogram changes
    // nothing; no input bins or a channel without counts gives the identity
    // correction. No output bins, or density values whose sums do not fit in
    // 64 bits, are refused with one line on std::cerr before anything
    // changes. The program is not regenerated (call generateProgram).
    ComputeResult compute(const std::vector<std::uint64_t> &density, std::uint32_t rawLength,
                          std::uint32_t segments, std::uint32_t outBinsPerSegment,
                          bool perPixel);

    // Identity correction (1 segment, 140 bins in and out, 64 channels) and
    // its program.
    void reset();

    std::uint32_t rawLength() const;   // inBinsPerSegment * segmentCount
    std::uint32_t segments() const;    // segmentCount
    std::uint32_t outLength() const;   // outBinsPerSegment * segmentCount

    // The record of channel index modulo the channel count (64 or 256).
    TdcChannel &channel(std::uint32_t index);
    const TdcChannel &channel(std::uint32_t index) const;

    // Rebuilds entryControl, entries and words from the channels' codes. On a
    // code, packing or commit-count error the program is empty; on a size
    // error the entries stay (programSize() above maxProgramSize). Either way
    // words keep their previous block and the calibration stays as it is.
    void generateProgram();
    std::size_t programSize() const;   // number of program entries
    // The whole program as one target-4 word block, header first; its size()
    // is the word count to send.
    const std::vector<std::uint32_t> &programWords() const;
    // One line per entry: control byte, entry bits 32-63, bits 0-31 in
    // lower-case hex (18 characters).
    void writeProgram(std::ostream &out) const;

    // The calibration as semicolon-separated text; every line flushed.
    void save(std::ostream &out) const;
    // What load found: ok, or the failed check (1 to 4 as in the message
    // "Error reading stats N.", 0 for a line too long to be correction text)
    // and the number of the line it failed on, counted from 1.
    // A file refused at the bound of maxInputBins fails check 1 with
    // binsFound above 0: the input bins its header declares (on line 1), or
    // those its channel lines declare up to the failed one.
    struct LoadResult {
        bool ok = true;
        int check = 0;
        std::size_t line = 0;
        std::size_t binsFound = 0;
    };
    // Replaces the calibration by the stream's; any structural error writes
    // one line on std::cerr and falls back to reset(). Reads one line at a
    // time with a bounded length, so memory follows the correction, not the
    // stream. Keeps largestBinSize and the program as they were.
    LoadResult load(std::istream &in);

    bool perPixel = false;                  // 256 channels instead of 64
    std::uint32_t segmentCount = 0;
    std::uint32_t inBinsPerSegment = 0;     // m
    std::uint32_t outBinsPerSegment = 0;    // K
    double largestBinSize = 0.0;            // ps, largest input bin of the last compute
    bool programValid = false;              // only while the program is generated
    std::vector<TdcChannel> channels;
    std::vector<std::uint8_t> entryControl; // one control byte per entry
    std::vector<std::uint64_t> entries;     // packed program entries
    std::vector<std::uint32_t> words;       // the program word block

private:
    void binCode(std::size_t channelIndex, std::size_t bin);
    std::uint64_t translateCodes();
    void packBits(const std::string &bits);
};
