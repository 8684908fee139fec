// What the tests of Tessiva's live preview share: a scripted TDC engine that
// answers preview blocks with chosen frames, the settings the preview starts
// from, readers of the plot, and a window whose two timers are at hand.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include <qcustomplot.h>

#include "board.h"
#include "framegen.h"
#include "intensitybar.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "streamcapture.h"
#include "unit_tdc.h"
#include "windowtest.h"
#include "windowtestsupport.h"

namespace previewtest {

// Target 4 answering starts from a script: each start gets its frame from
// entryOf (the 16-bit entry i of start k), or what the plan says (fewer
// words, no wait-cycle word). Configuration words are taken silently.
class ScriptedEngine : public sim::Unit {
public:
    struct Answer {
        int64_t words = -1;       // -1: all requested
        bool waitWord = true;
    };
    struct Start {
        uint32_t requested = 0;
        uint32_t cycles = 1;
    };

    std::function<uint16_t(size_t start, size_t entry)> entryOf = [](size_t, size_t) { return 0; };
    std::function<uint32_t(size_t start, size_t word)> wordOf;   // overrides entryOf
    std::deque<Answer> plan;
    uint32_t waitCycles = 250000;
    std::vector<Start> starts;

    void onBlock(const std::vector<uint32_t> &block, sim::Board &board) override
    {
        Start s;
        bool cyclesNext = false;
        for (size_t i = 1; i < block.size(); ++i) {
            const uint32_t w = block[i];
            if (cyclesNext) {
                s.cycles = w;
                cyclesNext = false;
                continue;
            }
            if (w >> 28 == 0x1)
                cyclesNext = true;
            else if (w >> 28 == 0xA)
                s.requested = w & 0x0FFFFFFF;
            else if (w >> 28 == 0x3)
                answer(s, board);
        }
    }

private:
    void answer(const Start &s, sim::Board &board)
    {
        const size_t k = starts.size();
        starts.push_back(s);
        Answer a;
        if (!plan.empty()) {
            a = plan.front();
            plan.pop_front();
        }
        const size_t n = a.words < 0 ? s.requested : size_t(a.words);
        std::vector<uint32_t> words(n);
        for (size_t w = 0; w < n; ++w)
            words[w] = wordOf ? wordOf(k, w)
                              : uint32_t(entryOf(k, 2 * w)) | uint32_t(entryOf(k, 2 * w + 1)) << 16;
        if (a.waitWord)
            words.push_back(waitCycles);
        board.answerWords(words);
    }
};

// A settings file with saved state: 560 bins per pixel (280 words, so
// 71680 words per frame of 256 pixels), reference clock 100 MHz, and every
// key of the plot's view.
inline Keys previewSettings(const QString &lastPath)
{
    return withKeys(baseSettings(), {
        {"MainWindow/Size", QSize(1400, 900)},
        {"MainWindow/Pos", QPoint(50, 50)},
        {"MainWindow/Tab", 0},
        {"MainWindow/LastPath", lastPath},
        {"Preview/Persistence", 1},
        {"Preview/AutoRepeat", false},
        {"Preview/Histogram", 0},
        {"Preview/FollowMouse", false},
        {"Preview/Xmin", 0.0},
        {"Preview/Xmax", 560.0},
        {"Preview/Ymin", 0.0},
        {"Preview/Ymax", 65536.0},
        {"Preview/Binary", false},
        {"Intensity/Delay", 0},
        {"Intensity/Binary", false},
        {"Acquisition/Mask0", quint64(0)},
        {"Acquisition/Mask1", quint64(0)},
        {"Acquisition/Mask2", quint64(0)},
        {"Acquisition/Mask3", quint64(0)},
        {"Clocking/IntRef", 7},
        {"Histogram/MemCount", 560},
        {"Processing/Bins", 400},
        {"Processing/RotPos", 200},
        {"Network/Port", 4567},
    });
}


struct Plotted {
    std::vector<double> keys;
    std::vector<double> values;
};

inline Plotted plotted(QWidget &window)
{
    Plotted p;
    QCPGraph *graph = widget<QCustomPlot>(window, "histogramPlot")->graph(0);
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        p.keys.push_back(it->key);
        p.values.push_back(it->value);
    }
    return p;
}

inline QCPItemText *plotTitle(QWidget &window)
{
    QCustomPlot *plot = widget<QCustomPlot>(window, "histogramPlot");
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(plot->item(i)))
            return text;
    return nullptr;
}

// The preview blocks sent so far: {0x04000004, 0xA.., 0x10000000, cycles, 0x30000000}.
inline std::vector<std::vector<uint32_t>> previewBlocks()
{
    std::vector<std::vector<uint32_t>> found;
    for (const auto &b : sim::board().trace().blocks(4))
        if (b.size() == 5 && b[0] == 0x04000004 && b[2] == 0x10000000 && b[4] == 0x30000000)
            found.push_back(b);
    return found;
}

// The frame size the window asked for in its last preview block.
inline uint32_t lastFrameWords()
{
    const auto blocks = previewBlocks();
    return blocks.empty() ? 0 : blocks.back()[1] & 0x0FFFFFFF;
}

inline QStringList fileLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

inline bool sameIcon(const QIcon &icon, const char *resource)
{
    return icon.pixmap(45, 45).toImage() == QIcon(QLatin1String(resource)).pixmap(45, 45).toImage();
}

inline QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

class PreviewWindowTest : public TessivaWindowTest {
protected:
    // Each test's init(): the workspace, and the type the intensity bar's
    // signals carry.
    bool enterPreviewWorkspace()
    {
        qRegisterMetaType<uint32_t>("uint32_t");
        return enterWorkspace();
    }

    std::unique_ptr<MainWindow> build(const Keys &overrides = {})
    {
        writeSettingsFile(path("in.ini"), withKeys(previewSettings(work->path()), overrides));
        auto w = std::make_unique<MainWindow>(path("in.ini"), QString());
        // The status timer is the one running after construction.
        timers = w->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        if (timers.size() != 2 || !timers[1]->isActive() || timers[0]->isActive())
            qFatal("unexpected window timers");
        return w;
    }

    ScriptedEngine *scriptEngine()
    {
        auto engine = std::make_unique<ScriptedEngine>();
        ScriptedEngine *raw = engine.get();
        sim::board().setUnit(4, std::move(engine));
        return raw;
    }

    QTimer *previewTimer(MainWindow &) { return timers[0]; }
    QTimer *statusTimer(MainWindow &) { return timers[1]; }

    QList<QTimer *> timers;   // of the last window built: preview, then status
};

}  // namespace previewtest
