// Tessiva's live preview and histogram plot on the simulated board: the
// preview block, frames folded with persistence, short frames, the waiting
// time, the timers of the loop, the hist file, the totals handed to the
// intensity bar, mouse-over selection and the plot's axes.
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

namespace {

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
Keys previewSettings(const QString &lastPath)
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

Plotted plotted(QWidget &window)
{
    Plotted p;
    QCPGraph *graph = widget<QCustomPlot>(window, "histogramPlot")->graph(0);
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        p.keys.push_back(it->key);
        p.values.push_back(it->value);
    }
    return p;
}

QCPItemText *plotTitle(QWidget &window)
{
    QCustomPlot *plot = widget<QCustomPlot>(window, "histogramPlot");
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(plot->item(i)))
            return text;
    return nullptr;
}

// The preview blocks sent so far: {0x04000004, 0xA.., 0x10000000, cycles, 0x30000000}.
std::vector<std::vector<uint32_t>> previewBlocks()
{
    std::vector<std::vector<uint32_t>> found;
    for (const auto &b : sim::board().trace().blocks(4))
        if (b.size() == 5 && b[0] == 0x04000004 && b[2] == 0x10000000 && b[4] == 0x30000000)
            found.push_back(b);
    return found;
}

// The frame size the window asked for in its last preview block.
uint32_t lastFrameWords()
{
    const auto blocks = previewBlocks();
    return blocks.empty() ? 0 : blocks.back()[1] & 0x0FFFFFFF;
}

QStringList fileLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool sameIcon(const QIcon &icon, const char *resource)
{
    return icon.pixmap(45, 45).toImage() == QIcon(QLatin1String(resource)).pixmap(45, 45).toImage();
}

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

}  // namespace

class TestPreview : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void previewBlockForBothMultiplexerSettings_data();
    void previewBlockForBothMultiplexerSettings();
    void depthOneShowsTheRawFrame();
    void persistenceAveragesTheLastFrames();
    void shortOrMissingFramesAreNotAccumulated_data();
    void shortOrMissingFramesAreNotAccumulated();
    void timerIntervalOfTheLoop_data();
    void timerIntervalOfTheLoop();
    void stoppingTakesOneLastFrame_data();
    void stoppingTakesOneLastFrame();
    void invalidClockIndexKeepsATimerRunning();
    void greyedStartButtonStartsNothing_data();
    void greyedStartButtonStartsNothing();
    void returnInASpinBoxStartsNothing();
    void histFileInBothMemoryModes();
    void intensityBarGetsTotalsAndPeaks();
    void mouseOverSelectsThePixel();
    void plotSetUpAndAxisClamps();
    void realFramesShowTheLaserPeak();
    void memoryModeChangeRestartsTheRunningPreview();
    void memoryModeChangeWhileStoppedOnlyLimitsTheAxes();

private:
    std::unique_ptr<MainWindow> build(const Keys &overrides = {});
    ScriptedEngine *scriptEngine();
    QTimer *previewTimer(MainWindow &w);
    QTimer *statusTimer(MainWindow &w);

    QList<QTimer *> timers;   // of the last window built: preview, then status
};

void TestPreview::init()
{
    QVERIFY(enterWorkspace());
    // The intensity bar's signals carry uint32_t.
    qRegisterMetaType<uint32_t>("uint32_t");
}

void TestPreview::cleanup()
{
    leaveWorkspace();
}

std::unique_ptr<MainWindow> TestPreview::build(const Keys &overrides)
{
    writeSettingsFile(path("in.ini"), withKeys(previewSettings(work->path()), overrides));
    auto w = std::make_unique<MainWindow>(path("in.ini"), QString());
    // The status timer is the one running after construction.
    timers = w->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    if (timers.size() != 2 || !timers[1]->isActive() || timers[0]->isActive())
        qFatal("unexpected window timers");
    return w;
}

QTimer *TestPreview::previewTimer(MainWindow &) { return timers[0]; }
QTimer *TestPreview::statusTimer(MainWindow &) { return timers[1]; }

ScriptedEngine *TestPreview::scriptEngine()
{
    auto engine = std::make_unique<ScriptedEngine>();
    ScriptedEngine *raw = engine.get();
    sim::board().setUnit(4, std::move(engine));
    return raw;
}

void TestPreview::previewBlockForBothMultiplexerSettings_data()
{
    QTest::addColumn<bool>("switching");
    QTest::addColumn<uint32_t>("frameWords");
    QTest::addColumn<uint32_t>("cycles");
    // 256 pixels of 280 words; or the 64 pixels of group 0.
    QTest::newRow("multiplexer switches") << true << 71680u << 4u;
    QTest::newRow("one group") << false << 17920u << 1u;
}

void TestPreview::previewBlockForBothMultiplexerSettings()
{
    QFETCH(bool, switching);
    QFETCH(uint32_t, frameWords);
    QFETCH(uint32_t, cycles);
    auto w = build({{"Acquisition/SwitchMux", switching}});
    sim::board().trace().clear();
    CerrCapture cerr;
    widget<QPushButton>(*w, "startPreviewButton")->click();

    const auto blocks = previewBlocks();
    QCOMPARE(blocks.size(), size_t(1));
    QCOMPARE(blocks[0], std::vector<uint32_t>({0x04000004u, 0xA0000000u | frameWords,
                                                0x10000000u, cycles, 0x30000000u}));
    // The configuration went out first: the acquisition time is the last
    // configuration word before the start.
    const auto all = sim::board().trace().blocks(4);
    QVERIFY(all.size() >= 2);
    QCOMPARE(all[all.size() - 2].back(), 0x60000000u | (500000 - 1));
    // The whole frame and the wait word arrived: no error.
    QCOMPARE(QString::fromStdString(cerr.text()), QString());
    QCOMPARE(sim::board().inAvailable(), size_t(0));
    QVERIFY(QRegularExpression("^\\d+\\.\\d{3} ms$")
                .match(widget<QLabel>(*w, "waitCyclesDisp")->text()).hasMatch());
}

void TestPreview::depthOneShowsTheRawFrame()
{
    auto w = build();
    ScriptedEngine *engine = scriptEngine();
    engine->entryOf = [](size_t k, size_t i) { return uint16_t((i * (k + 3) + 11 * k) % 60000); };
    auto *start = widget<QPushButton>(*w, "startPreviewButton");
    widget<QSpinBox>(*w, "histField")->setValue(3);
    for (size_t k = 0; k < 2; ++k) {
        start->click();
        const Plotted p = plotted(*w);
        QCOMPARE(p.keys.size(), size_t(560));
        for (size_t j = 0; j < 560; ++j) {
            QCOMPARE(p.keys[j], double(j));
            QCOMPARE(p.values[j], double(engine->entryOf(k, 3 * 560 + j)));
        }
    }
    QCOMPARE(plotTitle(*w)->text(), QString("Histogram Channel 3 (Original)"));
}

void TestPreview::persistenceAveragesTheLastFrames()
{
    auto w = build({{"Preview/Persistence", 3}});
    ScriptedEngine *engine = scriptEngine();
    engine->entryOf = [](size_t k, size_t i) { return uint16_t((i * (k + 1) + 17 * k) % 60000); };
    auto *start = widget<QPushButton>(*w, "startPreviewButton");
    auto *persistence = widget<QSpinBox>(*w, "persistenceField");
    QCOMPARE(persistence->value(), 3);

    const auto average = [&](std::initializer_list<size_t> frames, size_t entry) {
        double sum = 0;
        for (size_t k : frames)
            sum += engine->entryOf(k, entry);
        return sum / double(frames.size());
    };
    // Frames 0 and 1 held: the average of two.
    start->click();
    start->click();
    Plotted p = plotted(*w);
    for (size_t j = 0; j < 560; ++j)
        QCOMPARE(p.values[j], average({0, 1}, j));
    // Frames 0..4 with a window of 3: frames 2, 3 and 4.
    for (int k = 2; k < 5; ++k)
        start->click();
    p = plotted(*w);
    for (size_t j = 0; j < 560; ++j)
        QCOMPARE(p.values[j], average({2, 3, 4}, j));

    // The hist file holds the same averages for every histogram, in order.
    answerer->choose(path("avg.txt"));
    widget<QPushButton>(*w, "savePreviewButton")->click();
    const QStringList lines = fileLines(path("avg.txt"));
    QCOMPARE(lines.size(), 2 * 71680);
    for (int i : {0, 1, 559, 560, 561, 143359})
        QCOMPARE(lines[i], QString::number(average({2, 3, 4}, size_t(i)), 'g', 15));

    // A lower persistence restarts the window: frames 2..4 leave it, and
    // depth 2 averages only the frames taken since (5, then 5 and 6).
    persistence->setValue(2);
    start->click();
    p = plotted(*w);
    for (size_t j = 0; j < 560; ++j)
        QCOMPARE(p.values[j], average({5}, j));
    start->click();
    p = plotted(*w);
    for (size_t j = 0; j < 560; ++j)
        QCOMPARE(p.values[j], average({5, 6}, j));

    // Depth 1 shows the next frame as it is.
    persistence->setValue(1);
    start->click();
    p = plotted(*w);
    for (size_t j = 0; j < 560; ++j)
        QCOMPARE(p.values[j], double(engine->entryOf(7, j)));
}

void TestPreview::shortOrMissingFramesAreNotAccumulated_data()
{
    QTest::addColumn<int>("wordsSent");      // -1: the device is lost instead
    QTest::addColumn<int>("wordsReported");
    QTest::newRow("half a frame, no wait word") << 35840 << 35840;
    QTest::newRow("nothing at all") << 0 << 0;
    QTest::newRow("device lost") << -1 << 0;
}

void TestPreview::shortOrMissingFramesAreNotAccumulated()
{
    QFETCH(int, wordsSent);
    QFETCH(int, wordsReported);
    auto w = build({{"Preview/Persistence", 4}});
    ScriptedEngine *engine = scriptEngine();
    engine->entryOf = [](size_t k, size_t i) { return uint16_t(1000 * (k + 1) + i % 500); };
    auto *start = widget<QPushButton>(*w, "startPreviewButton");
    auto *frames = widget<QSpinBox>(*w, "statsDisplay");
    auto *waiting = widget<QLabel>(*w, "waitCyclesDisp");
    const int framesBefore = frames->value();

    start->click();
    QCOMPARE(waiting->text(), QString("2.500 ms"));   // 250000 cycles at 100 MHz
    QCOMPARE(frames->value(), framesBefore + 1);
    const Plotted first = plotted(*w);

    engine->waitCycles = 500000;
    if (wordsSent >= 0)
        engine->plan.push_back({wordsSent, false});
    else
        sim::board().config().lostDevice = true;
    {
        CerrCapture cerr;
        start->click();
        const std::string text = cerr.text();
        QVERIFY2(cerr.has("Error: Only " + std::to_string(wordsReported)
                          + " words received, instead of 71680"),
                 text.c_str());
        QVERIFY2(cerr.has("Error: Could not read wait cycles."), text.c_str());
    }
    // Nothing of the old buffer was added again: neither the display, nor
    // the persistence window, nor the density data moved; the waiting time
    // is the previous one.
    QCOMPARE(plotted(*w).values, first.values);
    QCOMPARE(frames->value(), framesBefore + 1);
    QCOMPARE(waiting->text(), QString("2.500 ms"));
    if (wordsSent < 0)
        return;

    // The next whole frame joins the first one: the average of two.
    start->click();
    const Plotted p = plotted(*w);
    for (size_t j = 0; j < 560; ++j)
        QCOMPARE(p.values[j], (double(engine->entryOf(0, j)) + engine->entryOf(2, j)) / 2);
    QCOMPARE(frames->value(), framesBefore + 2);
    QCOMPARE(waiting->text(), QString("5.000 ms"));
}

void TestPreview::timerIntervalOfTheLoop_data()
{
    QTest::addColumn<int>("clockIndex");
    QTest::addColumn<int>("acqTime");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("interval");
    QTest::newRow("1 Hz, one cycle") << 7 << 1 << 1 << 1000;
    QTest::newRow("5 Hz, 10 ms at 100 MHz") << 7 << 1000000 << 5 << 160;
    QTest::newRow("60 Hz") << 7 << 1 << 60 << 50;
    QTest::newRow("longest window at 80 MHz") << 6 << 268435456 << 1 << 50;
}

void TestPreview::timerIntervalOfTheLoop()
{
    QFETCH(int, clockIndex);
    QFETCH(int, acqTime);
    QFETCH(int, frequency);
    QFETCH(int, interval);
    auto w = build({{"Preview/AutoRepeat", true}, {"Clocking/IntRef", clockIndex},
                    {"Acquisition/Length", acqTime}, {"Preview/Frequency", frequency}});
    scriptEngine();
    QCOMPARE(widget<QSpinBox>(*w, "prevFrequency")->value(), frequency);
    QCOMPARE(widget<QSpinBox>(*w, "acqTime")->value(), acqTime);

    widget<QPushButton>(*w, "startPreviewButton")->click();
    QVERIFY(previewTimer(*w)->isActive());
    QVERIFY(!previewTimer(*w)->isSingleShot());
    QCOMPARE(previewTimer(*w)->interval(), interval);
    QVERIFY(!statusTimer(*w)->isActive());
}

void TestPreview::stoppingTakesOneLastFrame_data()
{
    QTest::addColumn<QString>("stop");
    QTest::newRow("start button") << "button";
    QTest::newRow("Return") << "return";
    QTest::newRow("unticking Auto update") << "untick";
}

void TestPreview::stoppingTakesOneLastFrame()
{
    QFETCH(QString, stop);
    auto w = build({{"Preview/AutoRepeat", true}});
    ScriptedEngine *engine = scriptEngine();
    auto *start = widget<QPushButton>(*w, "startPreviewButton");
    if (stop == "return") {
        // The key reaches the window's shortcut only while it is active.
        // Waiting for that runs the event loop, so it happens before the
        // loop starts, whose timer would otherwise take extra frames.
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    start->click();
    QCOMPARE(engine->starts.size(), size_t(1));
    QVERIFY(sameIcon(start->icon(), ":/Stop.svg"));
    QCOMPARE(start->iconSize(), QSize(45, 45));
    // Two ticks of the loop.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "updatePreview"));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "updatePreview"));
    QCOMPARE(engine->starts.size(), size_t(3));
    QVERIFY(!statusTimer(*w)->isActive());

    if (stop == "button") {
        start->click();
    } else if (stop == "return") {
        QTest::keyClick(w.get(), Qt::Key_Return);
    } else {
        widget<QCheckBox>(*w, "checkAutoUpdate")->click();
    }
    QCOMPARE(engine->starts.size(), size_t(4));
    QVERIFY(!previewTimer(*w)->isActive());
    QVERIFY(statusTimer(*w)->isActive());
    QCOMPARE(statusTimer(*w)->interval(), 500);
    QVERIFY(sameIcon(start->icon(), ":/Start.svg"));
    QCOMPARE(start->iconSize(), QSize(45, 45));

    // Stopped, with "Auto update" unticked: a press takes one frame and
    // stays stopped.
    widget<QCheckBox>(*w, "checkAutoUpdate")->setChecked(false);
    start->click();
    QCOMPARE(engine->starts.size(), size_t(5));
    QVERIFY(!previewTimer(*w)->isActive());
    QVERIFY(statusTimer(*w)->isActive());
}

void TestPreview::greyedStartButtonStartsNothing_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("masked");
    QTest::newRow("no device") << false << false;
    QTest::newRow("every pixel masked") << true << true;
}

void TestPreview::greyedStartButtonStartsNothing()
{
    QFETCH(bool, device);
    QFETCH(bool, masked);
    sim::SimConfig config;
    config.devicePresent = device;
    sim::reset(config);
    ScriptedEngine *engine = scriptEngine();
    answerer->press(QMessageBox::Yes);   // asked only without a device
    const quint64 mask = masked ? ~quint64(0) : 0;
    auto w = build({{"Preview/AutoRepeat", true}, {"Acquisition/Mask0", mask},
                    {"Acquisition/Mask1", mask}, {"Acquisition/Mask2", mask},
                    {"Acquisition/Mask3", mask}});
    auto *start = widget<QPushButton>(*w, "startPreviewButton");
    QVERIFY(!start->isEnabled());
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    sim::board().trace().clear();
    CerrCapture errors;

    // The Return shortcut, a call of the button's slot and a click of the
    // greyed button: no frame, no loop, the status poll keeps running.
    QTest::keyClick(w.get(), Qt::Key_Return);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "on_startPreviewButton_clicked"));
    start->click();
    QVERIFY(engine->starts.empty());
    QVERIFY(previewBlocks().empty());
    QVERIFY(!previewTimer(*w)->isActive());
    QVERIFY(statusTimer(*w)->isActive());
    QVERIFY(sameIcon(start->icon(), ":/Start.svg"));
    QCOMPARE(QString::fromStdString(errors.text()), QString());
}

void TestPreview::returnInASpinBoxStartsNothing()
{
    auto w = build({{"Preview/AutoRepeat", true}});
    ScriptedEngine *engine = scriptEngine();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    widget<QTabWidget>(*w, "tabWidget")->setCurrentIndex(3);

    // Typing a divider and Return in its box: the box takes the value, the
    // preview does not start.
    auto *divider = widget<QSpinBox>(*w, "clkDiv");
    divider->setFocus();
    QVERIFY(divider->hasFocus());
    divider->selectAll();
    QTest::keyClicks(divider, "40");
    QTest::keyClick(divider, Qt::Key_Return);
    QCOMPARE(divider->value(), 40);
    QVERIFY(engine->starts.empty());
    QVERIFY(!previewTimer(*w)->isActive());

    // Elsewhere Return still starts it.
    widget<QTabWidget>(*w, "tabWidget")->setFocus();
    QTest::keyClick(w.get(), Qt::Key_Return);
    QCOMPARE(engine->starts.size(), size_t(1));
    QVERIFY(previewTimer(*w)->isActive());
}

void TestPreview::invalidClockIndexKeepsATimerRunning()
{
    auto w = build();
    ScriptedEngine *engine = scriptEngine();
    auto *start = widget<QPushButton>(*w, "startPreviewButton");
    widget<QComboBox>(*w, "refClkCombo")->setCurrentIndex(-1);

    // A single frame: nothing is read, the status poll comes back.
    start->click();
    QCOMPARE(engine->starts.size(), size_t(0));
    QVERIFY(statusTimer(*w)->isActive());
    QVERIFY(!previewTimer(*w)->isActive());

    // The loop keeps ticking until it is stopped.
    widget<QCheckBox>(*w, "checkAutoUpdate")->setChecked(true);
    start->click();
    QVERIFY(previewTimer(*w)->isActive());
    QVERIFY(!statusTimer(*w)->isActive());
    start->click();
    QVERIFY(!previewTimer(*w)->isActive());
    QVERIFY(statusTimer(*w)->isActive());
    QCOMPARE(engine->starts.size(), size_t(0));
}

void TestPreview::histFileInBothMemoryModes()
{
    auto w = build({{"Preview/Persistence", 2}});
    ScriptedEngine *engine = scriptEngine();
    // Distinct words; bit 31 set on every third, as the engine flags slots.
    engine->wordOf = [](size_t k, size_t i) {
        return uint32_t((i * 2654435761u + k) & 0x7FFFFFFF) | (i % 3 == 0 ? 0x80000000u : 0);
    };
    auto *start = widget<QPushButton>(*w, "startPreviewButton");

    // Histogram mode, two frames held: each bin the mean of the two, low
    // half of each word first, histogram 0 first.
    start->click();
    start->click();
    const uint32_t words = lastFrameWords();
    QCOMPARE(words, 71680u);
    answerer->choose(path("sub/bins.txt"));
    QVERIFY(QDir(work->path()).mkdir("sub"));
    widget<QPushButton>(*w, "savePreviewButton")->click();
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen[0].title, QString("Choose save file name"));
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(work->path())
                                + "/hist_\\d{6}_\\d{6}\\.txt$")
                 .match(answerer->seen[0].proposedFile).hasMatch(),
             qPrintable(answerer->seen[0].proposedFile));
    QStringList lines = fileLines(path("sub/bins.txt"));
    QCOMPARE(lines.size(), int(2 * words));
    for (size_t i = 0; i < 2 * size_t(words); ++i) {
        const auto entry = [&](size_t k) {
            const uint32_t word = engine->wordOf(k, i / 2);
            return double(i % 2 ? word >> 16 : word & 0xFFFF);
        };
        const QString expected = QString::number((entry(0) + entry(1)) / 2, 'g', 15);
        if (lines[int(i)] != expected)
            QFAIL(qPrintable(QString("line %1: %2 instead of %3").arg(i + 1).arg(lines[int(i)], expected)));
    }

    // Last timestamps: one value per word, bit 31 dropped. The new
    // persistence restarts the window; one frame held.
    widget<QComboBox>(*w, "memoryModeCombo")->setCurrentIndex(1);
    widget<QSpinBox>(*w, "persistenceField")->setValue(1);
    start->click();
    const uint32_t stamps = lastFrameWords();
    QVERIFY(stamps > 0);
    const size_t k = engine->starts.size() - 1;
    // The file dialog now opens in the directory chosen last.
    answerer->choose(path("sub/stamps.txt"));
    widget<QPushButton>(*w, "savePreviewButton")->click();
    QVERIFY(answerer->seen[1].proposedFile.startsWith(path("sub") + "/hist_"));
    lines = fileLines(path("sub/stamps.txt"));
    QCOMPARE(lines.size(), int(stamps));
    for (size_t i = 0; i < stamps; ++i) {
        const QString expected = QString::number(engine->wordOf(k, i) & 0x7FFFFFFF);
        if (lines[int(i)] != expected)
            QFAIL(qPrintable(QString("line %1: %2 instead of %3").arg(i + 1).arg(lines[int(i)], expected)));
    }
    // The plot of a timestamp histogram shows the same values.
    const Plotted p = plotted(*w);
    QCOMPARE(p.keys.size(), size_t(stamps / 256));
    QCOMPARE(p.values[1], double(engine->wordOf(k, 1) & 0x7FFFFFFF));

    // A cancelled dialog writes nothing.
    answerer->cancel();
    widget<QPushButton>(*w, "savePreviewButton")->click();
    QCOMPARE(QDir(path("sub")).entryList(QDir::Files).size(), 2);
}

void TestPreview::intensityBarGetsTotalsAndPeaks()
{
    auto w = build();
    ScriptedEngine *engine = scriptEngine();
    // Histogram h: every bin 1, bin (3 h) mod 560 holds 2 + h mod 50.
    engine->entryOf = [](size_t, size_t i) {
        const size_t h = i / 560, j = i % 560;
        return uint16_t(j == (3 * h) % 560 ? 2 + h % 50 : 1);
    };
    widget<QPushButton>(*w, "startPreviewButton")->click();

    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    QSignalSpy spy(bar, &IntensityBar::elemChanged);
    std::vector<double> totals;
    for (uint32_t h = 0; h < 256; ++h) {
        bar->setActiveElem(h);
        QCOMPARE(spy.size(), int(h + 1));
        const QList<QVariant> args = spy.at(int(h));
        QCOMPARE(args.at(0).toInt(), int(h));
        QCOMPARE(args.at(1).value<uint32_t>(), uint32_t(559 + 2 + h % 50));
        QCOMPARE(args.at(2).value<uint32_t>(), uint32_t((3 * h) % 560));
        totals.push_back(559 + 2 + h % 50);
    }

    // The statistics line of the element selected in histField.
    double mean = 0;
    for (double t : totals)
        mean += t;
    mean /= 256;
    double s = 0;
    for (double t : totals)
        s += (t - mean) * (t - mean);
    const double deviation = std::sqrt(s / (256 - 1.0001));
    widget<QSpinBox>(*w, "histField")->setValue(12);
    QCOMPARE(spy.last().at(0).toInt(), 12);
    QString line;
    for (QLabel *label : w->statusBar()->findChildren<QLabel *>())
        if (label->text().startsWith("Average pulselength: "))
            line = label->text();
    const QRegularExpression expected(
        "^Average pulselength: [-0-9.e+]+ns, Average intensity: "
        + QRegularExpression::escape(g6(mean)) + ", std. dev.: "
        + QRegularExpression::escape(g6(deviation))
        + "; Histogram: 12, Intensity 573, Maximum 36$");
    QVERIFY2(expected.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(plotTitle(*w)->text(), QString("Histogram Channel 12 (Original)"));

    // In a timestamp mode no totals go to the bar: it keeps what it had.
    widget<QComboBox>(*w, "memoryModeCombo")->setCurrentIndex(1);
    engine->entryOf = [](size_t, size_t) { return uint16_t(7); };
    widget<QPushButton>(*w, "startPreviewButton")->click();
    bar->setActiveElem(40);
    QCOMPARE(spy.last().at(1).value<uint32_t>(), uint32_t(559 + 2 + 40));
}

void TestPreview::mouseOverSelectsThePixel()
{
    auto w = build({{"Preview/FollowMouse", true}});
    scriptEngine();
    widget<QPushButton>(*w, "startPreviewButton")->click();   // the bar gets 256 totals
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    auto *hist = widget<QSpinBox>(*w, "histField");
    const double cell = double(bar->width()) / 256;
    QMouseEvent move(QEvent::MouseMove, QPointF(100.5 * cell, bar->height() / 2.0), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QCOMPARE(hist->value(), 100);
    QCOMPARE(plotTitle(*w)->text(), QString("Histogram Channel 100 (Original)"));

    // Without "Change on mouseover" the pointer only updates the line.
    widget<QCheckBox>(*w, "checkMouseOver")->setChecked(false);
    QMouseEvent other(QEvent::MouseMove, QPointF(30.5 * cell, bar->height() / 2.0), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &other);
    QCOMPARE(hist->value(), 100);
}

void TestPreview::plotSetUpAndAxisClamps()
{
    auto w = build();
    QCustomPlot *plot = widget<QCustomPlot>(*w, "histogramPlot");
    QCOMPARE(plot->graphCount(), 1);
    QCPGraph *graph = plot->graph(0);
    QCOMPARE(graph->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(graph->scatterStyle().shape(), QCPScatterStyle::ssCircle);
    QCOMPARE(graph->scatterStyle().size(), 3.0);
    QCOMPARE(graph->scatterStyle().pen().color(), QColor(Qt::blue));
    QCOMPARE(graph->scatterStyle().brush().color(), QColor(Qt::blue));
    QVERIFY(plot->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(plot->interactions().testFlag(QCP::iRangeZoom));
    QCOMPARE(plot->xAxis->label(), QString("Bin"));
    QCOMPARE(plot->yAxis->label(), QString("Counts"));
    QCPItemText *title = plotTitle(*w);
    QVERIFY(title);
    QCOMPARE(title->text(), QString("Histogram"));
    QCOMPARE(title->font().pointSize(), 17);
    QCOMPARE(int(title->positionAlignment()), 0x3F);
    QCOMPARE(title->position->type(), QCPItemPosition::ptAxisRectRatio);
    QCOMPARE(title->position->coords(), QPointF(0.5, 0));
    // A restored range is clamped like any other, also the stored 0 .. 65536
    // that equals the set-up's own: the result must not depend on the range
    // shown before the read.
    QCOMPARE(plot->yAxis->range().upper, 65535.0);
    QCOMPARE(plot->xAxis->range().upper, 560.0);
    plot->yAxis->setRange(0, 65536.5);
    QCOMPARE(plot->yAxis->range().upper, 65535.0);

    struct Case {
        int mode;
        QCPAxis *axis;
        QCPRange set;
        QCPRange shown;
    };
    const Case cases[] = {
        {0, plot->xAxis, QCPRange(-50, 5000), QCPRange(0, 1024)},
        {0, plot->yAxis, QCPRange(-5, 1e6), QCPRange(0, 65535)},
        {0, plot->xAxis, QCPRange(10, 10.25), QCPRange(10, 11)},
        {1, plot->xAxis, QCPRange(0, 600), QCPRange(0, 512)},
        {1, plot->yAxis, QCPRange(0, 1e9), QCPRange(0, 268435455)},
        {2, plot->yAxis, QCPRange(-3, 100), QCPRange(0, 100)},
    };
    auto *mode = widget<QComboBox>(*w, "memoryModeCombo");
    for (const Case &c : cases) {
        mode->setCurrentIndex(c.mode);
        c.axis->setRange(c.set);
        QCOMPARE(c.axis->range().lower, c.shown.lower);
        QCOMPARE(c.axis->range().upper, c.shown.upper);
    }

    // Reset display: the whole histogram, two bins per word (the length may
    // have followed the timestamp modes' limit).
    scriptEngine();
    mode->setCurrentIndex(0);
    widget<QPushButton>(*w, "startPreviewButton")->click();
    plot->xAxis->setRange(3, 7);
    widget<QPushButton>(*w, "resetDisplayButton")->click();
    QCOMPARE(plot->xAxis->range().lower, 0.0);
    QCOMPARE(plot->xAxis->range().upper, 2.0 * (lastFrameWords() / 256));
    QCOMPARE(plot->yAxis->range().upper, 65535.0);
    QCOMPARE(title->font().pointSize(), 12);
    // Timestamps: one point per word.
    mode->setCurrentIndex(1);
    widget<QPushButton>(*w, "startPreviewButton")->click();
    widget<QPushButton>(*w, "resetDisplayButton")->click();
    QCOMPARE(plot->xAxis->range().upper, double(std::min(lastFrameWords() / 256, 512u)));
    QCOMPARE(plot->yAxis->range().upper, 268435455.0);
}

void TestPreview::realFramesShowTheLaserPeak()
{
    // The simulated engine itself: each pixel's peak sits where the board
    // model puts it; the totals follow the light across the sensor; every
    // frame enters the density data.
    auto w = build({{"Acquisition/Length", 5000000}});
    auto *frames = widget<QSpinBox>(*w, "statsDisplay");
    const int before = frames->value();
    CerrCapture cerr;
    widget<QPushButton>(*w, "startPreviewButton")->click();
    QCOMPARE(QString::fromStdString(cerr.text()), QString());
    QCOMPARE(frames->value(), before + 1);

    auto *hist = widget<QSpinBox>(*w, "histField");
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    QSignalSpy spy(bar, &IntensityBar::elemChanged);
    for (int pixel : {77, 128, 255, 0}) {
        hist->setValue(pixel);
        const Plotted p = plotted(*w);
        QCOMPARE(p.values.size(), size_t(560));
        const size_t peak = size_t(std::max_element(p.values.begin(), p.values.end()) - p.values.begin());
        QVERIFY2(std::fabs(double(peak) - sim::laserPeakBin(sim::board().config().seed, pixel, 560)) <= 3,
                 qPrintable(QString("pixel %1 peaks at %2").arg(pixel).arg(peak)));
        QCOMPARE(spy.last().at(2).value<uint32_t>(), uint32_t(peak));
    }
    hist->setValue(128);
    const uint32_t centre = spy.last().at(1).value<uint32_t>();
    hist->setValue(0);
    QVERIFY(centre > 3 * spy.last().at(1).value<uint32_t>());
}

void TestPreview::memoryModeChangeRestartsTheRunningPreview()
{
    // The simulated engine: 560 bins per pixel, then last timestamps, whose
    // length the coupling limits to 512 per pixel.
    auto w = build({{"Preview/AutoRepeat", true}, {"Preview/Persistence", 3}});
    auto *mode = widget<QComboBox>(*w, "memoryModeCombo");
    QCPAxis *x = widget<QCustomPlot>(*w, "histogramPlot")->xAxis;
    widget<QPushButton>(*w, "startPreviewButton")->click();
    QCOMPARE(lastFrameWords(), 71680u);
    QCOMPARE(plotted(*w).keys.size(), size_t(560));
    QCOMPARE(x->range().upper, 560.0);
    const size_t blocksBefore = previewBlocks().size();

    CerrCapture cerr;
    mode->setCurrentIndex(1);
    // The board was told the new mode and a frame of the new geometry was
    // taken at once; the loop goes on.
    const auto *tdc = dynamic_cast<const sim::TdcUnit *>(sim::board().unit(4));
    QVERIFY(tdc);
    QCOMPARE(tdc->state().memoryMode(), 1);
    QCOMPARE(previewBlocks().size(), blocksBefore + 1);
    QCOMPARE(lastFrameWords(), 131072u);
    QVERIFY(previewTimer(*w)->isActive());
    QCOMPARE(QString::fromStdString(cerr.text()), QString());
    // One timestamp per word, and the frames held before are dropped: the
    // persistence average is over the one new frame.
    const Plotted p = plotted(*w);
    QCOMPARE(p.keys.size(), size_t(512));
    QCOMPARE(p.keys.back(), 511.0);
    QVERIFY(x->range().upper <= 512);
    QVERIFY(std::all_of(p.values.begin(), p.values.end(),
                        [](double v) { return v == std::floor(v) && v < 2147483648.0; }));

    // Back to histograms: bins again, from the next frame on.
    mode->setCurrentIndex(0);
    QCOMPARE(tdc->state().memoryMode(), 0);
    QCOMPARE(lastFrameWords(), 256u * 256u);   // the 512 kept, two bins a word
    QCOMPARE(plotted(*w).keys.size(), size_t(512));
}

void TestPreview::memoryModeChangeWhileStoppedOnlyLimitsTheAxes()
{
    auto w = build();
    QCPAxis *x = widget<QCustomPlot>(*w, "histogramPlot")->xAxis;
    QCOMPARE(x->range().upper, 560.0);
    sim::board().trace().clear();
    widget<QComboBox>(*w, "memoryModeCombo")->setCurrentIndex(2);
    QCOMPARE(x->range().upper, 512.0);
    QVERIFY(sim::board().trace().blocks(4).empty());
    QVERIFY(!previewTimer(*w)->isActive());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestPreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preview.moc"
