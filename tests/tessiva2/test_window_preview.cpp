// Tessiva2's preview on the simulated board: frames plotted and saved, the
// preview started and stopped, the axes, and a link that goes bad or sends
// frames that are not whole.
#include "windowtest.h"

class TestWindowPreview : public Tessiva2WindowTest {
    Q_OBJECT

private slots:
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    void previewFrameIsPlotted_data()
    {
        QTest::addColumn<bool>("activeTime");
        QTest::newRow("edge counts") << false;
        QTest::newRow("with active time") << true;
    }
    void previewFrameIsPlotted()
    {
        QFETCH(bool, activeTime);
        buildWithDefaults();
        w<QSpinBox>("intCycles")->setValue(3);
        w<QSpinBox>("intTime")->setValue(100000);
        w<QCheckBox>("acqReadHigh")->setChecked(activeTime);
        w<QCheckBox>("checkAutoY")->setChecked(true);
        // Far too small for any frame: the autoscale must act.
        plot()->yAxis->setRange(0, 1);
        sim::board().trace().clear();
        const uint64_t runIndex = windowsUnit()->runsStarted();

        w<QPushButton>("startPreviewButton")->click();

        // The settings go out first, then one start.
        const Words sent = sim::board().trace().values(5);
        QCOMPARE(int(sent.size()), 5);
        QCOMPARE(sent.back(), 0u);
        QCOMPARE(sent[0], 0x40000002u);
        const Words run = sim::simulateRun(windowsUnit()->settings(), kSeed, runIndex);
        QCOMPARE(int(run.size()), activeTime ? 3 * 513 + 1 : 3 * 257 + 1);

        const QVector<double> values = barValues(plot());
        QCOMPARE(plot()->plottableCount(), 1);
        QCOMPARE(values, pixelSums(run, activeTime));
        auto* bars = qobject_cast<QCPBars*>(plot()->plottable(0));
        QCOMPARE(bars->width(), 0.8);
        QCOMPARE(bars->pen().style(), Qt::NoPen);
        QCOMPARE(bars->brush().color(), QColor(0, 0, 128));
        QCOMPARE(bars->brush().style(), Qt::SolidPattern);
        QCOMPARE(bars->data()->constBegin()->key, 0.0);
        QCOMPARE((bars->data()->constEnd() - 1)->key, 255.0);
        const double largest = *std::max_element(values.begin(), values.end());
        QVERIFY(largest > 0);
        QVERIFY(qFuzzyCompare(plot()->yAxis->range().upper, 1.1 * largest));
        QCOMPARE(plot()->yAxis->range().lower, 0.0);

        // A single frame: the status poll resumes, no next frame.
        QVERIFY(timerWithInterval(false)->isActive());
        QVERIFY(!timerWithInterval(true)->isActive());

        // A second frame replaces the bars.
        w<QPushButton>("startPreviewButton")->click();
        QCOMPARE(plot()->plottableCount(), 1);
        QCOMPARE(barValues(plot()),
                 pixelSums(sim::simulateRun(windowsUnit()->settings(), kSeed, runIndex + 1), activeTime));
    }

    void previewKeepsItsBarsAndDrawsEachFrameOnce()
    {
        buildWithDefaults();
        w<QSpinBox>("intCycles")->setValue(3);
        // The bars come with the plot, empty until the first frame.
        QCOMPARE(plot()->plottableCount(), 1);
        QCPAbstractPlottable* const bars = plot()->plottable(0);
        QVERIFY(qobject_cast<QCPBars*>(bars));
        QVERIFY(barValues(plot()).isEmpty());
        const uint64_t firstRun = windowsUnit()->runsStarted();
        const auto totalsOf = [&](uint64_t run) {
            return pixelSums(sim::simulateRun(windowsUnit()->settings(), kSeed, run), false);
        };
        const auto largestOf = [&](uint64_t run) {
            const QVector<double> sums = totalsOf(run);
            return *std::max_element(sums.begin(), sums.end());
        };
        // A range that fits is set from the frame's totals, known before it
        // is taken once an earlier frame has sent the settings.
        const struct {
            const char* name;
            bool autoY;
            bool rangeFits;
        } frames[] = {
            {"autoscale rescales", true, false},
            {"no autoscale", false, false},
            {"autoscale, range fits", true, true},
        };
        uint64_t run = firstRun;
        for (const auto& f : frames) {
            w<QCheckBox>("checkAutoY")->setChecked(f.autoY);
            plot()->yAxis->setRange(0, f.rangeFits ? 1.1 * largestOf(run) : 1);
            const QCPRange before = plot()->yAxis->range();
            QSignalSpy replots(plot(), &QCustomPlot::afterReplot);

            w<QPushButton>("startPreviewButton")->click();

            QVERIFY2(replots.count() == 1, f.name);
            QCOMPARE(plot()->plottableCount(), 1);
            QVERIFY2(plot()->plottable(0) == bars, f.name);
            QCOMPARE(barValues(plot()), totalsOf(run));
            QVERIFY2((plot()->yAxis->range() != before) == (f.autoY && !f.rangeFits), f.name);
            ++run;
        }
    }

    void continuousPreviewStartsAndStops()
    {
        buildWithDefaults();
        w<QCheckBox>("checkAutoUpdate")->setChecked(true);
        auto* start = w<QPushButton>("startPreviewButton");
        const uint64_t before = windowsUnit()->runsStarted();

        start->click();
        QTimer* preview = timerWithInterval(true);
        QTimer* status = timerWithInterval(false);
        QVERIFY(preview->isActive());
        QCOMPARE(preview->interval(), 150);   // 200 ms less a 50 ms window
        QVERIFY(!status->isActive());
        QCOMPARE(windowsUnit()->runsStarted(), before + 1);

        // The timer takes the next frames.
        QTRY_VERIFY_WITH_TIMEOUT(windowsUnit()->runsStarted() >= before + 3, 10000);
        QVERIFY(preview->isActive());

        // Unchecking "Auto update" stops after one last frame.
        const uint64_t running = windowsUnit()->runsStarted();
        w<QCheckBox>("checkAutoUpdate")->click();
        QVERIFY(!w<QCheckBox>("checkAutoUpdate")->isChecked());
        QCOMPARE(windowsUnit()->runsStarted(), running + 1);
        QVERIFY(!preview->isActive());
        QVERIFY(status->isActive());
        QCOMPARE(status->interval(), 500);

        // Without "Auto update" a click takes one frame only.
        start->click();
        QVERIFY(!preview->isActive());
        QVERIFY(status->isActive());
    }

    void greyedStartButtonStartsNothing()
    {
        writeSettingsFile(path("settings.txt"), completeSettings(dir->path()));
        answers->press(QMessageBox::Yes);
        build(false);
        auto* start = w<QPushButton>("startPreviewButton");
        QVERIFY(!start->isEnabled());
        showActive();
        sim::board().trace().clear();
        log.str("");

        // The Return shortcut, a call of the button's slot and a click of
        // the greyed button: no frame, no loop, the poll keeps its timer.
        QTest::keyClick(window.get(), Qt::Key_Return);
        invoke("on_startPreviewButton_clicked");
        start->click();
        QVERIFY(blocks().empty());
        QCOMPARE(QString::fromStdString(log.str()), QString());
        QVERIFY(!timerWithInterval(true)->isActive());
        QVERIFY(timerWithInterval(false)->isActive());
    }

    void returnInASpinBoxStartsNothing()
    {
        buildWithDefaults();
        w<QCheckBox>("checkAutoUpdate")->setChecked(true);
        showActive();
        w<QTabWidget>("tabWidget")->setCurrentIndex(2);
        const uint64_t before = windowsUnit()->runsStarted();

        // Typing a divider and Return in its box: the box takes the value,
        // the preview does not start.
        auto* divider = w<QSpinBox>("clkDiv");
        divider->setFocus();
        QVERIFY(divider->hasFocus());
        divider->selectAll();
        QTest::keyClicks(divider, "40");
        QTest::keyClick(divider, Qt::Key_Return);
        QCOMPARE(divider->value(), 40);
        QCOMPARE(windowsUnit()->runsStarted(), before);
        QVERIFY(!timerWithInterval(true)->isActive());

        // Elsewhere Return still starts it.
        w<QTabWidget>("tabWidget")->setFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(windowsUnit()->runsStarted(), before + 1);
        QVERIFY(timerWithInterval(true)->isActive());
    }

    // A link that fails while the program runs shows as "Not connected", by
    // the status poll or by the continuous preview, which stops.
    void linkThatGoesBadIsShown()
    {
        buildWithDefaults();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        const QString blocked = "The link to the sensor is blocked; \"Reset connection\" opens it again.";
        // A sensor that went away is named as missing, not as blocked.
        const QString missing =
            "The sensor is missing; \"Reset connection\" opens it again once it is plugged in.";

        sim::board().config().lostDevice = true;
        invoke("statusTimeout");
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Not connected"));
        QVERIFY(!w<QPushButton>("startPreviewButton")->isEnabled());
        QCOMPARE(lastLogLine(), missing);
        QCOMPARE(window->statusBar()->currentMessage(), missing);
        invoke("statusTimeout");
        QCOMPARE(debugLog().count(missing), 1);
        QCOMPARE(debugLog().count(blocked), 0);

        sim::board().config().lostDevice = false;
        w<QPushButton>("usbResetButton")->click();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        QCOMPARE(window->statusBar()->currentMessage(), QString());

        w<QCheckBox>("checkAutoUpdate")->setChecked(true);
        w<QPushButton>("startPreviewButton")->click();
        QTimer* preview = timerWithInterval(true);
        QVERIFY(preview->isActive());
        sim::board().config().stallIn = true;
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isActive(), 10000);
        // The stopped preview must not start again by itself, not even
        // after a status poll (500 ms).
        letDueWorkRun(600);
        QVERIFY(!preview->isActive());
        QVERIFY(timerWithInterval(false)->isActive());
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Not connected"));
        QCOMPARE(debugLog().count(blocked), 1);
    }

    // A frame that did not arrive whole is dropped: nothing drawn, nothing
    // to save as zeros, and the Debug log and the connection display say
    // so. The next whole frame is drawn and saved again.
    void previewDropsAFrameThatDidNotArriveWhole_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("connection");
        QTest::newRow("short frame") << "short"
                                     << "Preview frame dropped: Run incomplete: 100 of 515 words received."
                                     << "Out of step";
        QTest::newRow("board takes no OUT data")
            << "out" << "Preview frame dropped: Run failed: the link to the sensor is blocked (0 of 515 words received)."
            << "Not connected";
    }
    void previewDropsAFrameThatDidNotArriveWhole()
    {
        QFETCH(QString, fault);
        QFETCH(QString, problem);
        QFETCH(QString, connection);
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/WindowCount", 2}, {"Acquisition/ReadActiveTime", false}}));
        w<QCheckBox>("checkAutoUpdate")->setChecked(false);
        // A whole frame first: the dropped one that follows feeds no Save,
        // though the bars keep the whole one.
        w<QPushButton>("startPreviewButton")->click();
        const QVector<double> before = barValues(plot());
        sim::SimConfig& board = sim::board().config();
        if (fault == "short")
            board.inTimeoutAfterBytes = sim::board().inDelivered() + 400;
        else
            board.outAcceptBytes = sim::board().outAcceptedBytes();

        w<QPushButton>("startPreviewButton")->click();
        QVERIFY2(debugLog().contains(problem), qPrintable(debugLog()));
        QCOMPARE(w<QLabel>("labelOnOff")->text(), connection);
        QCOMPARE(barValues(plot()), before);
        invoke("on_savePreviewButton_clicked");
        QVERIFY(answers->seen.isEmpty());
        QCOMPARE(lastLogLine(), QString("No complete preview frame to save."));
        QVERIFY(QDir(dir->path()).entryList({"hist_*"}).isEmpty());

        board.inTimeoutAfterBytes = -1;
        board.outAcceptBytes = -1;
        if (fault == "out")
            w<QPushButton>("usbResetButton")->click();
        const uint64_t runIndex = windowsUnit()->runsStarted();
        w<QPushButton>("startPreviewButton")->click();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        const QVector<double> expected = pixelSums(sim::simulateRun(windowsUnit()->settings(), kSeed, runIndex), false);
        QCOMPARE(barValues(plot()), expected);
        answers->choose(path("shown.txt"));
        invoke("on_savePreviewButton_clicked");
        QCOMPARE(int(readText(path("shown.txt")).size()), 256);
    }

    // Bytes that no request asked for behind an answer of the connection
    // (the clock status after the timestamp): a run's file starts with the
    // run's first word, not with the tail of the answers before it.
    void runAfterSurplusBytesStartsAtItsFirstWord()
    {
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Acquisition/WindowCount", 2},
                                   {"Acquisition/Binary", true}}));
        sim::board().config().surplusInBytes = 4;
        sim::board().config().surplusAt = sim::board().answersQueued() + 2;
        w<QPushButton>("usbResetButton")->click();
        const uint64_t runIndex = windowsUnit()->runsStarted();
        w<QPushButton>("intRunButton")->click();
        QVERIFY(w<QPushButton>("intSaveButton")->isEnabled());
        answers->choose(path("one.dat"));
        w<QPushButton>("intSaveButton")->click();
        QVERIFY(readBinary(path("one.dat")) == sim::simulateRun(windowsUnit()->settings(), kSeed, runIndex));
    }

    void previewSaveWritesTheDisplayedTotals()
    {
        buildWithDefaults();
        const uint64_t runIndex = windowsUnit()->runsStarted();
        w<QPushButton>("startPreviewButton")->click();
        const QVector<double> shown = barValues(plot());
        answers->choose(path("shown.txt"));
        invoke("on_savePreviewButton_clicked");
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(QRegularExpression("^/hist_\\d{6}_\\d{6}\\.txt$").match(answers->seen[0].proposedFile.mid(
                    answers->seen[0].proposedFile.lastIndexOf('/'))).hasMatch());
        const Words lines = readText(path("shown.txt"));
        QCOMPARE(int(lines.size()), 256);
        const QVector<double> expected = pixelSums(sim::simulateRun(windowsUnit()->settings(), kSeed, runIndex), false);
        QCOMPARE(shown, expected);
        for (int i = 0; i < 256; ++i)
            QCOMPARE(double(lines[i]), expected[i]);
    }

    void axesAreLimitedAndFixable()
    {
        buildWithDefaults();
        QCPAxis* x = plot()->xAxis;
        QCPAxis* y = plot()->yAxis;
        QCOMPARE(x->range(), QCPRange(-0.5, 255.5));
        QCOMPARE(y->range(), QCPRange(0, 65536));
        x->setRange(-3, 10);
        QCOMPARE(x->range(), QCPRange(-0.5, 10));
        x->setRange(100, 100.5);
        QCOMPARE(x->range(), QCPRange(100, 101));
        y->setRange(-20, 80);
        QCOMPARE(y->range(), QCPRange(0, 80));
        w<QPushButton>("resetDisplayButton")->click();
        QCOMPARE(x->range(), QCPRange(-0.5, 255.5));
        QCOMPARE(y->range(), QCPRange(0, 65536));

        // Fix X (checked after a reset), Fix Y unchecked: only vertical.
        QCPAxisRect* rect = plot()->axisRect();
        QCOMPARE(rect->rangeDrag(), Qt::Orientations(Qt::Vertical));
        QCOMPARE(rect->rangeZoom(), Qt::Orientations(Qt::Vertical));
        w<QCheckBox>("checkFixX")->click();
        QCOMPARE(rect->rangeDrag(), Qt::Horizontal | Qt::Vertical);
        w<QCheckBox>("checkFixY")->click();
        QCOMPARE(rect->rangeDrag(), Qt::Orientations(Qt::Horizontal));
        QCOMPARE(rect->rangeZoom(), Qt::Orientations(Qt::Horizontal));
        QCOMPARE(plot()->xAxis->label(), QString("Pixel"));
        QCOMPARE(plot()->yAxis->label(), QString("Counts"));
    }
};

int main(int argc, char* argv[])
{
    // As the program does: the window is laid out at the desktop scale.
    enableDesktopScaling();
    QApplication app(argc, argv);
    TestWindowPreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_preview.moc"
