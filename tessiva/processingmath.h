// Pure work of the post-processing page: the frame layout on either side of
// the correction switch, when a program can be written, which corrections
// the histograms can carry, the messages of a refused computation, and the
// log line of a computation. No widget, so tests run it without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tdccorrection.h"

namespace processingmath {

// Entries of the density data after construction and after every switch.
constexpr size_t densityEntries = 262144;

// The frame after a switch: its 32-bit words and the histogram length shown.
struct Layout {
    uint32_t frameWords = 0;
    uint32_t histogramLength = 0;   // (frameWords / histogramCount) x 2
};

// Correction off: histogramCount x rawLength / 2 words, doubled in a
// timestamp memory mode. Correction on: histogramCount x outLength / 2.
// A frame without histograms (every pixel read is masked) has no words;
// its length is then the one a single histogram would have, so that
// nothing divides by zero and the display still tells the length in force.
Layout layout(bool correctionOff, uint32_t histogramCount, uint32_t rawLength,
              bool timestamps, uint32_t outLength);

// The FPGA holds 1 to 12288 program entries; an empty program is no
// program at all.
bool programWritable(size_t entries);

// A warning of the page: title and text. An empty title means none.
struct Warning {
    std::string title;
    std::string text;
};

// What the page tells when "Process" was refused: the engine kept the
// correction it had, so there is nothing new to show.
Warning computeRefusal(TdcCorrection::ComputeResult result);

// Whether the histograms can carry a correction's output, and if not,
// why. The segments must be settable (1 to maxSegments, the segment
// control's range); a corrected histogram must hold at least one word
// (2 bins) and at most maxBins bins (the length display's range, which is
// also what the 10-bit rotation shift can reach); and histogramCount such
// histograms must fit the frame buffer. A correction refused here would be
// written to the engine while its histogram length could not be sent.
Warning outputFit(uint32_t segments, uint32_t outBinsPerSegment, uint32_t histogramCount,
                  uint32_t maxSegments, uint32_t maxBins);

// The figures of a correction that the frame layout follows.
struct CorrectionShape {
    uint32_t rawLength = 0;
    uint32_t segments = 0;
    uint32_t outLength = 0;
};
CorrectionShape shapeOf(const TdcCorrection &correction);

// Why "Process" cannot run, or an empty title when it can: the density data
// are collected only while no correction is active (the engine would
// calibrate on the empty histogram and give the identity), and data without
// a single count give no calibration either. Only the 256 x rawLength
// entries the engine reads are looked at.
Warning processRefusal(bool correctionActive, const std::vector<uint64_t> &density,
                       uint32_t rawLength);

// The box of a correction file that does not parse: the line it failed on.
Warning loadRefusal(const TdcCorrection::LoadResult &result);

// Why a program cannot be written to the FPGA, or empty when it can.
std::string programProblem(size_t entries);

// The status-bar text: off only while neither correction nor rotation acts.
const char *processingLabelText(bool processingReset, bool rotationReset);

// "Largest bin size: " + the size in the stream's default formatting (six
// significant digits) + " ps".
std::string largestBinSizeLine(double picoseconds);

}  // namespace processingmath
