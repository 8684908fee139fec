// Tessiva's live preview on the simulated board: the preview block, frames
// folded with persistence, short frames, the waiting time, the timers of
// the loop, and a change of memory mode while it runs or not.
#include <QRegularExpression>

#include "previewtest.h"

using namespace previewtest;

class TestPreview : public PreviewWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterPreviewWorkspace()); }
    void cleanup() { leaveWorkspace(); }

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
    void memoryModeChangeRestartsTheRunningPreview();
    void memoryModeChangeWhileStoppedOnlyLimitsTheAxes();
};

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
    // A line of the Debug log matches it whole; the cause of a short read
    // is the link's.
    QTest::addColumn<QString>("logLine");
    QTest::newRow("half a frame, no wait word")
        << 35840 << 35840 << "Error: Incomplete frame \\([a-z ]+\\): 35840 of 71680 words arrived";
    QTest::newRow("nothing at all")
        << 0 << 0 << "Error: Incomplete frame \\([a-z ]+\\): 0 of 71680 words arrived";
    // The settings before the frame meet the loss first, and say so once.
    QTest::newRow("device lost")
        << -1 << 0
        << QRegularExpression::escape(
               "Error: The settings did not reach the board (the device is missing).");
}

void TestPreview::shortOrMissingFramesAreNotAccumulated()
{
    QFETCH(int, wordsSent);
    QFETCH(int, wordsReported);
    QFETCH(QString, logLine);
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
    const QString log = widget<QPlainTextEdit>(*w, "USBlist")->toPlainText();
    const QRegularExpression line(QRegularExpression::anchoredPattern(logLine));
    QVERIFY2(!log.split('\n').filter(line).isEmpty(), qPrintable(log));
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
