// The acquisition file, written in chunks so that a large acquisition never
// needs a second copy of itself in memory.
#include "acquisitionfile.h"

#include <algorithm>

#include <QByteArray>
#include <QIODevice>

namespace {

constexpr size_t chunkWords = 65536;

void appendLine(QByteArray &out, uint32_t value)
{
    out.append(QByteArray::number(value));
    out.append('\n');
}

}  // namespace

bool writeAcquisitionFile(QIODevice &device, const std::vector<uint32_t> &words,
                          bool binary, bool histogramMode)
{
    QByteArray chunk;
    for (size_t start = 0; start < words.size(); start += chunkWords) {
        const size_t end = std::min(words.size(), start + chunkWords);
        chunk.clear();
        for (size_t i = start; i < end; ++i) {
            const uint32_t w = words[i];
            if (binary) {
                const char bytes[4] = {char(w & 0xFF), char((w >> 8) & 0xFF),
                                       char((w >> 16) & 0xFF), char((w >> 24) & 0xFF)};
                chunk.append(bytes, 4);
            } else if (histogramMode) {
                appendLine(chunk, w & 0xFFFF);
                appendLine(chunk, w >> 16);
            } else {
                appendLine(chunk, w);
            }
        }
        if (device.write(chunk) != chunk.size())
            return false;
    }
    return true;
}
