// The frame layout of the correction switch, the program limit, the output
// a frame can carry, the refusals of a computation and the log line of a
// computation.
#include "processingmath.h"

#include <sstream>

#include "enginewords.h"

namespace processingmath {

namespace {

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

Layout layout(bool correctionOff, uint32_t histogramCount, uint32_t rawLength, bool timestamps,
              uint32_t outLength)
{
    Layout l;
    l.frameWords = frameWordsFor(correctionOff, histogramCount, rawLength, timestamps, outLength);
    if (histogramCount > 0) {
        l.histogramLength = l.frameWords / histogramCount * 2;
    } else {
        l.histogramLength =
            frameWordsFor(correctionOff, 1, rawLength, timestamps, outLength) * 2;
    }
    return l;
}

bool programWritable(size_t entries)
{
    return entries > 0 && entries <= TdcCorrection::maxProgramSize;
}

Warning computeRefusal(TdcCorrection::ComputeResult result)
{
    using Result = TdcCorrection::ComputeResult;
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
    if (bins < 2 || bins > maxBins)
        return {title, "The corrected histogram of " + std::to_string(bins)
                           + (bins == 1 ? " bin" : " bins") + " cannot be shown: it must have 2 to "
                           + std::to_string(maxBins) + " bins."};
    enginewords::FrameInputs frame;
    frame.correctionActive = true;
    frame.correctionOutLength = uint32_t(bins);
    frame.histogramCount = histogramCount;
    const enginewords::FramePlan plan = enginewords::planFrame(frame);
    if (!plan.fits)
        return {title, "The corrected histograms of " + std::to_string(bins) + " bins do not fit "
                           "the frame: " + std::to_string(plan.frameWords)
                           + " words, the frame buffer holds "
                           + std::to_string(enginewords::frameBufferWords) + "."};
    return {};
}

std::string largestBinSizeLine(double picoseconds)
{
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "Largest bin size: " << picoseconds << " ps";
    return line.str();
}

}  // namespace processingmath
