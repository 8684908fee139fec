// What the post-processing and statistics tests share: density data whose
// bins are visibly uneven (and differ from pixel to pixel), its file, the
// correction an engine computes from it on its own, the program blocks the
// board received, and the texts of the statistics table.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTableWidget>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "modalanswerer.h"
#include "tdccorrection.h"
#include "unit_tdc.h"

namespace proctest {

inline std::string densityText(const std::vector<uint64_t> &d)
{
    std::string text;
    for (uint64_t v : d)
        text += std::to_string(v) + "\n";
    return text;
}

// 256 pixel histograms of rawLength bins, pixel p's bin w at p x rawLength + w.
// Its file (once or twice over) is never a multiple of 256 bytes long, which
// the density load would take for binary data.
inline std::vector<uint64_t> unevenDensity(uint32_t rawLength)
{
    std::vector<uint64_t> d(size_t(256) * rawLength);
    for (uint32_t p = 0; p < 256; ++p) {
        for (uint32_t w = 0; w < rawLength; ++w)
            d[size_t(p) * rawLength + w] = 2000 + (w * (p + 3) % 97) * 13 + (p % 7) * 5;
    }
    // A narrower bin here and there takes a digit off the file.
    for (size_t i = 0; densityText(d).size() % 128 == 0; i += 7)
        d[i] = 999;
    return d;
}

inline void writeFile(const QString &fileName, const std::string &text)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(fileName));
    f.write(text.data(), qint64(text.size()));
}

inline QByteArray readFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The correction an engine of its own computes from the same inputs, with
// its program.
inline TdcCorrection reference(const std::vector<uint64_t> &density, uint32_t rawLength,
                               uint32_t segments, uint32_t outBins, bool perPixel)
{
    TdcCorrection c;
    c.compute(density, rawLength, segments, outBins, perPixel);
    c.generateProgram();
    return c;
}

inline QByteArray savedText(const TdcCorrection &c)
{
    std::ostringstream out;
    c.save(out);
    return QByteArray::fromStdString(out.str());
}

inline QByteArray programText(const TdcCorrection &c)
{
    std::ostringstream out;
    c.writeProgram(out);
    return QByteArray::fromStdString(out.str());
}

// Correction program blocks (target 4, address 0, memory 1) among the blocks
// the board received from trace entry `from` on.
inline std::vector<std::vector<uint32_t>> programBlocks(size_t from)
{
    std::vector<std::vector<uint32_t>> out;
    const auto &entries = sim::board().trace().entries();
    for (size_t i = from; i < entries.size(); ++i) {
        const auto &e = entries[i];
        if (e.kind == sim::TraceEntry::Block && e.words.size() >= 3
            && (e.words[0] >> 24) == 4 && e.words[1] == 0x80000000u
            && (e.words[2] & 0xFFFF0000u) == 0x90010000u)
            out.push_back(e.words);
    }
    return out;
}

// The correction memory of the simulated engine, 3 words per entry.
inline const std::vector<uint32_t> &boardProgram()
{
    auto *unit = dynamic_cast<sim::TdcUnit *>(sim::board().unit(4));
    if (!unit)
        qFatal("the board has no TDC engine");
    return unit->state().correctionWords;
}

// The boxes the answerer met, as "title / text".
inline QStringList warningsSeen(const ModalAnswerer &a)
{
    QStringList out;
    for (const auto &s : a.seen) {
        if (s.question)
            out << s.title + " / " + s.text;
    }
    return out;
}

// A correction text that reads without error but whose channels have no
// input bins, so that it gives no program at all.
inline std::string noProgramCorrectionText()
{
    std::string text = "Segments:;1;Input:;700;Output:;480;0\n";
    for (int c = 0; c < 64; ++c) {
        text += "TDC:;" + std::to_string(c) + ";Input bin count;0;Output bin count;0;\n";
        text += "Position [ps];Size [ps];First bin;Commit count;Factors;Code;\n";
        text += "0-0-0-0-0-0-0-0-0-0-0-0-0;;;;;;\n";
    }
    return text;
}

inline QStringList headerTexts(const QTableWidget *t)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << (t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString());
    return out;
}

inline QStringList rowTexts(const QTableWidget *t, int row)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << (t->item(row, c) ? t->item(row, c)->text() : QString("<none>"));
    return out;
}

inline QList<QStringList> allRows(const QTableWidget *t)
{
    QList<QStringList> out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << rowTexts(t, r);
    return out;
}

}  // namespace proctest
