// The frame layout of the correction switch, the program limit, the output
// a frame can carry, the refusals of a computation and the log line of a
// computation.
#include "processingmath.h"

#include <algorithm>
#include <sstream>

#include "enginewords.h"

namespace processingmath {

namespace {

// Correction off, each histogram takes rawLength 16-bit entries, two per word. Example: 256
// histograms x 1024 bins / 2 = 131072 words, or 262144 in a timestamp mode. Correction on,
// rawLength and the timestamp flag play no part: outLength alone sets the size.
uint32_t frameWordsFor(bool correctionOff, uint32_t histogramCount, uint32_t rawLength,
                       bool timestamps, uint32_t outLength)
{
    // 64-bit products: 256 histograms of a corrected length of up to 8192
    // bins stay exact.
    if (correctionOff) {
        const uint64_t words = uint64_t(histogramCount) * rawLength / 2;
        return uint32_t(timestamps ? words * 2 : words);
    }
    return uint32_t(uint64_t(histogramCount) * outLength / 2);
}

}  // namespace

// The length comes back from the words, so it always matches what the frame really holds. Example:
// 3 histograms of rawLength 1025 give 3 x 1025 / 2 = 1537 words, and 1537 / 3 x 2 = 1024 bins, not
// 1025.
Layout layout(bool correctionOff, uint32_t histogramCount, uint32_t rawLength, bool timestamps,
              uint32_t outLength)
{
    Layout l;
    l.frameWords = frameWordsFor(correctionOff, histogramCount, rawLength, timestamps, outLength);
    if (histogramCount > 0) {
        l.histogramLength = l.frameWords / histogramCount * 2;
    } else {
        // Example: correction off, no timestamps, rawLength 1024 gives 512 words for one
        // histogram, so the length shown is 1024 while frameWords stays 0.
        l.histogramLength =
            frameWordsFor(correctionOff, 1, rawLength, timestamps, outLength) * 2;
    }
    return l;
}

bool programWritable(size_t entries)
{
    // Both callers share one rule, so a writable program and an empty problem text can never
    // disagree.
    return programProblem(entries).empty();
}

Warning computeRefusal(TdcCorrection::ComputeResult result)
{
    using Result = TdcCorrection::ComputeResult;
    // Only the two failing results give a warning. Calibrated and TooShort fall through to the
    // empty Warning, whose empty title means none.
    switch (result) {
    case Result::NoOutputBins:
        return {"Wrong output setting.",
                "An output length of 0 bins per segment gives no corrected histogram."};
    case Result::SumsOverflow:
        return {"Wrong density data.",
                "The density data cannot be processed: its sums exceed 64 bits."};
    case Result::Calibrated:
    case Result::TooShort:
        break;
    }
    return {};
}

Warning outputFit(uint32_t segments, uint32_t outBinsPerSegment, uint32_t histogramCount,
                  uint32_t maxSegments, uint32_t maxBins)
{
    const std::string title = "Wrong output setting.";
    if (segments < 1 || segments > maxSegments)
        return {title, "The correction has " + std::to_string(segments) + " segments; 1 to "
                           + std::to_string(maxSegments) + " can be set."};
    // 64 bits: a loaded file may give counts whose 32-bit product wraps.
    const uint64_t bins = uint64_t(segments) * outBinsPerSegment;
    // The checks run in order, so the first refusal found is the one shown. Example: 4 segments x
    // 256 bins = 1024 bins passes for a maxBins of 1024 or more. "bin" is singular only for a
    // product of exactly 1.
    if (bins < 2 || bins > maxBins)
        return {title, "The corrected histogram of " + std::to_string(bins)
                           + (bins == 1 ? " bin" : " bins") + " cannot be shown: it must have 2 to "
                           + std::to_string(maxBins) + " bins."};
    enginewords::FrameInputs frame;
    frame.correctionActive = true;
    // Here bins is at most maxBins, a 32-bit value, so the narrowing keeps it whole.
    frame.correctionOutLength = uint32_t(bins);
    frame.histogramCount = histogramCount;
    const enginewords::FramePlan plan = enginewords::planFrame(frame);
    // The plan's word count is quoted next to the buffer size, so the message shows by how much
    // the frame overflows.
    if (!plan.fits)
        return {title, "The corrected histograms of " + std::to_string(bins) + " bins do not fit "
                           "the frame: " + std::to_string(plan.frameWords)
                           + " words, the frame buffer holds "
                           + std::to_string(enginewords::frameBufferWords) + "."};
    return {};
}

CorrectionShape shapeOf(const TdcCorrection &correction)
{
    return {correction.rawLength(), correction.segments(), correction.outLength()};
}

Warning processRefusal(bool correctionActive, const std::vector<uint64_t> &density,
                       uint32_t rawLength)
{
    if (correctionActive)
        return {"Correction active.",
                "The density data are collected only while no correction is active: "
                "press Reset first."};
    // The product is formed in size_t. The min keeps the scan inside a shorter vector. Example:
    // rawLength 1024 reads 262144 entries, all of densityEntries.
    const size_t read = std::min(density.size(), size_t(256) * rawLength);
    if (std::all_of(density.begin(), density.begin() + std::ptrdiff_t(read),
                    [](uint64_t v) { return v == 0; }))
        return {"Wrong density data.",
                "The density data hold no counts: run the preview or load density data "
                "first."};
    return {};
}

Warning loadRefusal(const TdcCorrection::LoadResult &result)
{
    const std::string line = std::to_string(result.line);
    if (result.binsFound > 0)
        return {"Wrong correction file.",
                "The correction is too large to load: it holds "
                    + std::to_string(result.binsFound) + " input bins"
                    + (result.line > 1 ? " by line " + line : std::string())
                    + ", and at most " + std::to_string(TdcCorrection::maxInputBins) + " load."};
    // A check of 0 marks a line that was too long. Any other value marks a line that could not be
    // read.
    return {"Wrong correction file.",
            result.check == 0
                ? "The file does not hold a correction: line " + line + " is far too long."
                : "The file does not hold a correction: line " + line + " cannot be read."};
}

std::string programProblem(size_t entries)
{
    // An empty program is refused before the size test, so 0 never reaches the comparison.
    if (entries == 0)
        return "The correction gives no program.";
    if (entries > TdcCorrection::maxProgramSize)
        return "Its program of " + std::to_string(entries) + " entries exceeds the "
               + std::to_string(TdcCorrection::maxProgramSize) + " the FPGA holds.";
    return {};
}

const char *processingLabelText(bool processingReset, bool rotationReset)
{
    // && binds tighter than ?:, so "off" needs both resets.
    return processingReset && rotationReset ? "Processing off" : "Processing on";
}

std::string largestBinSizeLine(double picoseconds)
{
    std::ostringstream line;
    // The classic locale keeps the decimal point a '.' whatever the global locale is.
    line.imbue(std::locale::classic());
    line << "Largest bin size: " << picoseconds << " ps";
    return line.str();
}

}  // namespace processingmath
