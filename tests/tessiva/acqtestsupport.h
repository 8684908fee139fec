// What the acquisition and counter tests share: a settings file the window
// starts from without a question, widget lookup, captured standard error,
// and the files expected for a given set of words, built here from the
// words alone.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "streamcapture.h"
#include "windowtestsupport.h"

namespace acqtest {

// Saved state at 100 MHz, "Histogram" mode with 560 bins (280 words per
// pixel, 71680 words per frame of 256 pixels), the multiplexer switching
// and the memory read back; overrides replace or add keys.
inline void writeSettings(const QString &fileName, const QString &lastPath,
                          const Keys &overrides = {})
{
    const Keys keys = {
        {"MainWindow/Tab", 2},
        {"MainWindow/LastPath", lastPath},
        {"Preview/Persistence", 1},
        {"Preview/Frequency", 5},
        {"Preview/Binary", false},
        {"Intensity/Cycles", 1},
        {"Intensity/Delay", 0},
        {"Intensity/Length", 5000},
        {"Intensity/Binary", false},
        {"Acquisition/Cycles", 1},
        {"Acquisition/Length", 1000},
        {"Acquisition/SwitchMux", true},
        {"Acquisition/Mux", 0},
        {"Acquisition/SwitchMem", true},
        {"Acquisition/Read", true},
        {"Clocking/IntRef", 7},
        {"Clocking/Divider", 50},
        {"Clocking/HighTime", 25},
        {"Clocking/TrigSrc", true},
        {"Histogram/MemMode", 0},
        {"Histogram/MemCount", 560},
        {"Processing/Segments", 1},
        {"Processing/Bins", 400},
        {"Processing/Reset", true},
        {"Processing/RotReset", true},
        {"Network/Port", 1024},
    };
    writeSettingsFile(fileName, withKeys(keys, overrides));
}



inline QByteArray contents(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QByteArray binaryOf(const std::vector<uint32_t> &words)
{
    QByteArray out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.append(char((w >> (8 * i)) & 0xFF));
    return out;
}

// Histogram mode: the low then the high 16 bits of each word; otherwise
// the whole word; one unsigned decimal per line.
inline QByteArray textOf(const std::vector<uint32_t> &words, bool histogramMode)
{
    QByteArray out;
    for (uint32_t w : words) {
        if (histogramMode)
            out += QByteArray::number(w & 0xFFFF) + '\n' + QByteArray::number(w >> 16) + '\n';
        else
            out += QByteArray::number(w) + '\n';
    }
    return out;
}

// The blocks of a target that equal the given words.
inline int blocksEqualTo(uint8_t target, const std::vector<uint32_t> &words)
{
    int n = 0;
    for (const auto &b : sim::board().trace().blocks(target))
        n += b == words ? 1 : 0;
    return n;
}

}  // namespace acqtest
