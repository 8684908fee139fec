// The acquisition file: the words of a TDC data acquisition as raw binary or
// as text.
#pragma once

#include <cstdint>
#include <vector>

class QIODevice;

// Writes words to device (open for writing):
// - binary: 4 bytes per word, least significant byte first, no header;
// - text, histogram memory mode: two lines per word, the low 16 bits then the
//   high 16 bits, each an unsigned decimal (the two bins of the word);
// - text, timestamp memory modes: one line per word, the whole word.
// Returns true only when the device took every byte, so that a full disk or
// a broken file is not mistaken for a stored acquisition.
bool writeAcquisitionFile(QIODevice &device, const std::vector<uint32_t> &words,
                          bool binary, bool histogramMode);
