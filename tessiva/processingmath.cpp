// The frame layout of the correction switch, the program limit and the log
// line of a computation.
#include "processingmath.h"

#include <sstream>

#include "tdccorrection.h"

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

std::string largestBinSizeLine(double picoseconds)
{
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "Largest bin size: " << picoseconds << " ps";
    return line.str();
}

}  // namespace processingmath
