// The correction program of the simulated TDC engine (target 4, memory 1),
// decoded into what it does to a histogram: for every channel (one per TDC,
// or one per pixel) and input bin, how many output-bin boundaries fall
// inside the bin and the fractions of its content on either side of them.
//
// The program, as the host writes it: 3 words per 64-bit entry (control
// byte, bits 32-63, bits 0-31). Each channel's entries form one bit stream,
// entry 0 in the lowest bits; the channel's last entry has bit 4 of its
// control byte set, and bits 0-3 of every control byte are the records the
// entry completes, minus 1. A record covers two input bins: from its lowest
// bit up, an 8-bit record code (its low 3 bits the record's length in
// bytes, the code as a whole the commit counts of both bins), then the
// fraction bytes of the first bin, then those of the second. A bin with one
// commit carries z (the part after its commit); a bin with 2 to 4 commits
// carries z in its lower byte and x (the part before its first commit) in
// the upper one; a bin without commits carries nothing. A fraction byte f
// stands for f / 256 of the bin's content.
//
// Applying a channel: the bins are walked in order with the index of the
// output bin being filled. A bin without commits adds all of its content
// there; a bin with q commits adds x there, (1 - x - z) / (q - 1) to each
// of the q - 1 output bins it spans, and z to the output bin after them
// (with one commit: 1 - z, then z). Every segment of the raw histogram
// (input bins per channel long) goes through the same channel, into its own
// segment of the output (the channel's commit total long); content carried
// past the segment's last output bin is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct CorrectionBin {
    uint8_t commits = 0;   // 0 to 4
    uint8_t x = 0;         // fraction byte before the first commit
    uint8_t z = 0;         // fraction byte after the last commit
};

struct CorrectionMap {
    bool valid = false;               // decoded without a fault
    std::string problem;              // why not, when not valid
    uint32_t channels = 0;            // 64 (per TDC) or 256 (per pixel)
    uint32_t inBins = 0;              // input bins per channel and segment
    std::vector<uint32_t> outBins;    // per channel: output bins per segment
    std::vector<CorrectionBin> bins;  // channel after channel, inBins each

    // The channel that serves a pixel.
    uint32_t channelOf(int pixel) const { return uint32_t(pixel) % channels; }
};

// Decodes the correction memory (3 words per entry). An empty, damaged or
// inconsistent program (channels of different input-bin counts, a channel
// count other than 64 or 256, an unknown record code, a stream shorter than
// its records) decodes as not valid.
CorrectionMap decodeCorrection(const std::vector<uint32_t>& words);

// The output of one pixel's raw histogram (`raw`, segments x inBins values)
// after the channel serving it: `out` gets segments x outBins values, and
// whatever `out` held beyond them (if it is longer) is left at 0.
void applyCorrection(const CorrectionMap& map, int pixel, const std::vector<double>& raw,
                     uint32_t segments, std::vector<double>& out);

}  // namespace sim
