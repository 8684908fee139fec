// Host time of one preview step on a full frame (131072 words: 256 pixels
// of 1024 bins), with persistence 1 and 100, with and without replotting,
// and the text of the hist file. One line per figure.
//
// The window figures run Tessiva's own updatePreview on the simulated board,
// whose TDC engine answers every start with one prepared frame, so they
// hold the link's read, the fold, the density data, the totals and the
// plot. The figures without replot run the same pure steps alone; the
// simulator's own frame generation is given separately.
#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include <qcustomplot.h>

#include "board.h"
#include "correctionmap.h"
#include "framegen.h"
#include "mainwindow.h"
#include "previewmath.h"
#include "tdccorrection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kFrameWords = 131072;
// Each 32-bit word holds two 16-bit entries, so a full frame of 131072 words gives 262144 entries:
// 256 pixels of 1024 bins.
constexpr size_t kEntries = 2 * size_t(kFrameWords);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 512 histogram words per pixel times 256 pixels is 131072 words, kFrameWords; the field shifted
// by 7 holds 1024 / 2 - 1 = 511, and the acquisition time matches the window's Acquisition/Length
// below.
sim::TdcState fullFrameState()
{
    sim::TdcState s;
    s.engineWord = 0x50000000u | 1u | ((1024 / 2 - 1) << 7);
    s.histogramWords = 512;
    s.acquisitionTime = 5000000;
    for (auto &m : s.moduleWords)
        m = 0x40000000u;
    return s;
}

// Answers every start with the same prepared frame and a wait word.
class PreparedEngine : public sim::Unit {
public:
    // The wait word 1000 is appended once here, so each answer is the frame plus one word.
    explicit PreparedEngine(std::vector<uint32_t> frame) : answer(std::move(frame))
    {
        answer.push_back(1000);
    }
    // The block's first word is skipped; every later word whose top four bits are 0x3 queues one
    // whole answer, so a block with two such words queues two frames.
    void onBlock(const std::vector<uint32_t> &block, sim::Board &board) override
    {
        for (size_t i = 1; i < block.size(); ++i)
            if (block[i] >> 28 == 0x3)
                board.answerWords(answer);
    }

private:
    std::vector<uint32_t> answer;
};

// The full-frame state with a correction of its 1024 raw bins to 700
// output bins in the engine, calibrated on the simulated bin widths.
sim::TdcState correctedState()
{
    // Each pixel's raw density is its simulated bin widths scaled by 100000; pixels 64 apart share
    // the same widths, since only p % 64 is passed.
    sim::TdcState s = fullFrameState();
    std::vector<uint64_t> density(256 * 1024);
    for (size_t p = 0; p < 256; ++p)
        for (int b = 0; b < 1024; ++b)
            density[p * 1024 + size_t(b)] =
                uint64_t(100000 * sim::rawBinWidth(1, int(p % 64), b));
    TdcCorrection correction;
    correction.compute(density, 1024, 1, 700, false);
    correction.generateProgram();
    const std::vector<uint32_t> &block = correction.programWords();
    // The state keeps only the correction words: the program block's first three words and its
    // last one are dropped before decoding.
    s.correctionWords.assign(block.begin() + 3, block.end() - 1);
    s.correction = sim::decodeCorrection(s.correctionWords);
    // 700 output bins at two 16-bit entries per word make 350 words per pixel, so a corrected
    // frame is 256 x 350 = 89600 words.
    s.histogramWords = 350;
    return s;
}

// Splits each word into its low half, then its high half; words past the 131072nd are ignored, and
// a shorter input leaves the remaining entries zero.
std::vector<uint16_t> entriesOf(const std::vector<uint32_t> &words)
{
    std::vector<uint16_t> e(kEntries);
    for (size_t w = 0; w < words.size() && 2 * w + 1 < e.size(); ++w) {
        e[2 * w] = uint16_t(words[w]);
        e[2 * w + 1] = uint16_t(words[w] >> 16);
    }
    return e;
}

// The pure part of a step: density, fold, totals and the plotted points.
double pureStepMs(const std::vector<uint16_t> &frame, int persistence, int steps)
{
    using namespace previewmath;
    std::vector<uint32_t> display(kEntries, 0);
    std::vector<uint64_t> density(kEntries, 0);
    std::deque<std::vector<uint16_t>> held;
    const size_t used = frameEntries(kFrameWords, frame.size());
    // Fill the window first, so the figure is that of the steady state.
    for (int i = 0; i < persistence; ++i)
        foldFrame(frame, used, persistence, display, held);
    // The sink collects a value from each step and is tested in the return, so the function's
    // result depends on every step's output.
    double sink = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < steps; ++i) {
        addToDensity(frame, used, density);
        foldFrame(frame, used, persistence, display, held);
        const PreviewTotals t = previewTotals(display, 256, kFrameWords);
        const HistogramPoints p = histogramPoints(display, 12, 256, kFrameWords, HistogramMode,
                                                  persistenceDivisor(persistence, held.size()));
        sink += t.mean + p.values[5];
    }
    const double ms = millisecondsSince(start) / steps;
    return sink > -1 ? ms : 0;
}

double windowStepMs(MainWindow &window, int persistence, int steps)
{
    // The persistence is set through the window's own spin box, found by object name; then
    // persistence untimed steps fill the held frames, as in pureStepMs.
    window.findChild<QSpinBox *>(QStringLiteral("persistenceField"))->setValue(persistence);
    for (int i = 0; i < persistence; ++i)
        QMetaObject::invokeMethod(&window, "updatePreview");
    const Clock::time_point start = Clock::now();
    // invokeMethod on an object of this thread calls the slot directly, so each step has finished
    // before the next starts and the clock stops after the last.
    for (int i = 0; i < steps; ++i)
        QMetaObject::invokeMethod(&window, "updatePreview");
    return millisecondsSince(start) / steps;
}

// Times plotting alone: 1024 points on a 1100 x 700 plot, with one value raised by 1 per step so
// each replot gets changed data; the keys 0 to 1023 ascend, as the true passed to setData states.
double replotMs(int steps)
{
    QCustomPlot plot;
    plot.resize(1100, 700);
    plot.addGraph();
    plot.graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 3));
    QVector<double> keys(1024), values(1024);
    for (int i = 0; i < 1024; ++i) {
        keys[i] = i;
        values[i] = (i * 37) % 6000;
    }
    plot.xAxis->setRange(0, 1024);
    plot.yAxis->setRange(0, 6000);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < steps; ++i) {
        values[i % 1024] += 1;
        plot.graph(0)->setData(keys, values, true);
        plot.replot();
    }
    return millisecondsSince(start) / steps;
}

// Writes a settings file for a full-frame preview (1024 memory bins, a 1024 by 65535 view,
// persistence 1), then opens the window on it.
std::unique_ptr<MainWindow> fullFrameWindow(const QString &directory)
{
    const QString settingsFile = directory + QStringLiteral("/bench.ini");
    {
        QSettings s(settingsFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("MainWindow/Tab"), 0);
        s.setValue(QStringLiteral("MainWindow/Size"), QSize(1400, 900));
        s.setValue(QStringLiteral("Preview/Persistence"), 1);
        s.setValue(QStringLiteral("Preview/Xmax"), 1024.0);
        s.setValue(QStringLiteral("Preview/Ymax"), 65535.0);
        s.setValue(QStringLiteral("Acquisition/Length"), 5000000);
        s.setValue(QStringLiteral("Acquisition/SwitchMux"), true);
        s.setValue(QStringLiteral("Clocking/IntRef"), 7);
        s.setValue(QStringLiteral("Histogram/MemCount"), 1024);
        s.setValue(QStringLiteral("Processing/Segments"), 1);
        s.setValue(QStringLiteral("Processing/Bins"), 400);
        s.setValue(QStringLiteral("Processing/Reset"), true);
        s.setValue(QStringLiteral("Processing/RotReset"), true);
    }
    return std::make_unique<MainWindow>(settingsFile, QString());
}

}  // namespace

int main(int argc, char *argv[])
{
    // With no platform set, Qt draws offscreen, so the benchmark needs no display; a platform
    // given in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Making the temporary directory current puts files opened by relative path inside it; the
    // directory is removed when work goes out of scope.
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    const sim::TdcState state = fullFrameState();
    sim::FrameRequest request;
    request.words = kFrameWords;
    request.cycles = 4;
    // Five frames with start indexes 0 to 4 are generated and their mean time printed; words keeps
    // the last, which both the pure steps and the prepared engine use.
    Clock::time_point start = Clock::now();
    constexpr int generated = 5;
    std::vector<uint32_t> words;
    for (int i = 0; i < generated; ++i) {
        request.startIndex = uint64_t(i);
        words = sim::generateFrameWords(state, request, 1, false);
    }
    std::printf("simulated frame generation, %u words: %.2f ms\n", kFrameWords,
                millisecondsSince(start) / generated);
    const std::vector<uint16_t> frame = entriesOf(words);

    const sim::TdcState corrected = correctedState();
    if (!corrected.correction.valid)
        std::printf("correction program for the benchmark did not decode: %s\n",
                    corrected.correction.problem.c_str());
    sim::FrameRequest correctedRequest = request;
    correctedRequest.words = 256 * corrected.histogramWords;
    start = Clock::now();
    for (int i = 0; i < generated; ++i) {
        correctedRequest.startIndex = uint64_t(i);
        sim::generateFrameWords(corrected, correctedRequest, 1, false);
    }
    std::printf("simulated frame generation through a correction of 1024 raw to 700 bins, "
                "%u words: %.2f ms\n",
                correctedRequest.words, millisecondsSince(start) / generated);

    for (int persistence : {1, 100})
        std::printf("preview step without replot (density, fold, totals, points), "
                    "persistence %d: %.3f ms\n",
                    persistence, pureStepMs(frame, persistence, 200));
    std::printf("replot of one 1024-point histogram: %.3f ms\n", replotMs(100));

    // The board is reset before the window opens, then unit 4 is replaced by the prepared engine
    // holding the last generated frame; the trace is cleared and switched off so the timed steps
    // do not store every block.
    sim::reset();
    auto window = fullFrameWindow(work.path());
    sim::board().setUnit(4, std::make_unique<PreparedEngine>(words));
    sim::board().trace().clear();
    sim::board().config().trace = false;
    for (int persistence : {1, 100})
        std::printf("preview step in the window with replot (read, density, fold, totals, "
                    "plot), persistence %d: %.3f ms\n",
                    persistence, windowStepMs(*window, persistence, 50));

    // The frame's 16-bit entries, widened to 32 bits, serve as the display; divisor 1 gives whole
    // counts and 3 gives averages of three.
    const std::vector<uint32_t> display(frame.begin(), frame.end());
    for (double divisor : {1.0, 3.0}) {
        constexpr int saves = 10;
        size_t bytes = 0;
        start = Clock::now();
        // Each save builds the whole text, then truncates and rewrites hist.txt; the QFile closes
        // at the end of each pass, and bytes keeps the last text's size for the printed line.
        for (int i = 0; i < saves; ++i) {
            const std::string text = previewmath::histFileText(display, kFrameWords,
                                                                previewmath::HistogramMode, divisor);
            QFile file(work.filePath(QStringLiteral("hist.txt")));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
            file.write(text.data(), qint64(text.size()));
            bytes = text.size();
        }
        std::printf("hist file of a full frame (%zu lines, %s, %zu bytes), text and write: "
                    "%.2f ms\n",
                    kEntries, divisor == 1.0 ? "whole counts" : "averages of 3", bytes,
                    millisecondsSince(start) / saves);
    }
    return 0;
}
