// Tessiva2's main window on the simulated board, in process: the form,
// construction with and without a device, the words sent at start and by
// the status poll, the values derived from the controls, and the page keys.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <iostream>

#include "windowtest.h"

#include "runsettings.h"

namespace {

// Warnings collected by collectConnectWarnings. The list is cleared before each collection so that
// the probe's warning and the window's warnings are counted separately.
QStringList noMatchingSignal;
// Holds the handler that qInstallMessageHandler returned. It is restored after the window is
// built, and in the meantime it receives every message that is not a missing-signal warning.
QtMessageHandler previousHandler = nullptr;
// Keeps only messages containing "No matching signal", the wording of Qt's connectSlotsByName
// warning, and passes every other message on so it still appears. If no earlier handler was
// recorded, those other messages are dropped.
void collectConnectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains("No matching signal"))
        noMatchingSignal << message;
    else if (previousHandler)
        previousHandler(type, context, message);
}

// Its slot names an object that does not exist.
class SlotWithoutObject : public QObject {
    Q_OBJECT
public slots:
    // The on_<object>_<signal> name makes connectSlotsByName look for a child called noSuchObject.
    // There is none, so it warns, and the test expects exactly one such warning from this probe.
    void on_noSuchObject_clicked() {}
};

// The child of answeringNoEndsTheProcess: the question is answered No.
int runNoDeviceChild()
{
    // Sets up the simulated board for the Tessiva2 program with no device and resets it, so the
    // window's constructor finds nothing and asks whether to continue.
    sim::SimConfig config;
    config.program = sim::Program::Tessiva2;
    config.devicePresent = false;
    sim::reset(config);
    // The sensor is given std::cerr as its stream, so its output goes to the child's error stream
    // rather than to a log the parent reads.
    SensorControl sensor(&std::cerr);
    // The answer No is queued before the window exists, because the question is asked while the
    // window is being constructed.
    ModalAnswerer answers;
    answers.press(QMessageBox::No);
    MainWindow window(&sensor);
    // answeringNoEndsTheProcess requires exit code 0, so reaching this return of 3 shows up there
    // as a failure.
    return 3;   // not reached when No ends the process
}

}  // namespace

// Each test builds its own window through the fixture; Qt Test calls init before every test
// function and cleanup after it, so no test sees another's workspace.
class TestWindow : public Tessiva2WindowTest {
    Q_OBJECT

private slots:
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    // Each row gives an object's name, exact class, direct parent's objectName, geometry and text.
    // A null geometry means a layout places the widget, so its position is not checked.
    void formHasItsObjects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");     // null: laid out
        QTest::addColumn<QString>("text");
        // A default-constructed QRect is null, which is what formHasItsObjects tests with isNull
        // to skip the geometry comparison.
        const QRect laidOut;
        QTest::newRow("intCycles") << "intCycles" << "QSpinBox" << "tabIntensity" << QRect(190, 10, 91, 23) << "";
        QTest::newRow("intTime") << "intTime" << "QSpinBox" << "tabIntensity" << QRect(190, 60, 91, 23) << "";
        QTest::newRow("acqSync") << "acqSync" << "QCheckBox" << "tabIntensity" << QRect(20, 100, 249, 33)
                                 << "Wait for reference signal / Synchronize\nacquisition window with reference signal";
        QTest::newRow("acqReadHigh") << "acqReadHigh" << "QCheckBox" << "tabIntensity" << QRect(20, 220, 261, 20)
                                     << "Read active time in addition to edge count";
        QTest::newRow("intRunButton") << "intRunButton" << "QPushButton" << "tabIntensity" << QRect(10, 280, 61, 41) << "Run";
        QTest::newRow("intSaveButton") << "intSaveButton" << "QPushButton" << "tabIntensity" << QRect(90, 280, 61, 41) << "Save";
        QTest::newRow("checkIntBinary") << "checkIntBinary" << "QCheckBox" << "tabIntensity" << QRect(160, 290, 68, 22) << "Binary";
        QTest::newRow("checkRepeat") << "checkRepeat" << "QCheckBox" << "tabIntensity" << QRect(20, 340, 91, 20) << "Auto repeat";
        QTest::newRow("label_8") << "label_8" << "QLabel" << "tabIntensity" << QRect(220, 350, 109, 14) << "times. (0 unlimited)";
        QTest::newRow("acqTimeout") << "acqTimeout" << "QSpinBox" << "tabIntensity" << QRect(490, 290, 91, 23) << "";
        // refBg has no fixed geometry, but the trigger controls in the following rows are its
        // children, so their rectangles are relative to the picture.
        QTest::newRow("refBg") << "refBg" << "QSvgWidget" << "tabRef" << laidOut << "";
        QTest::newRow("trigSrcButton") << "trigSrcButton" << "QPushButton" << "refBg" << QRect(235, 370, 85, 100) << "";
        QTest::newRow("checkTrigSrc") << "checkTrigSrc" << "QCheckBox" << "refBg" << QRect(230, 490, 101, 20) << "Use internal";
        QTest::newRow("clkDiv") << "clkDiv" << "QSpinBox" << "refBg" << QRect(610, 270, 71, 23) << "";
        QTest::newRow("clkHigh") << "clkHigh" << "QSpinBox" << "refBg" << QRect(720, 270, 71, 23) << "";
        QTest::newRow("clkDivWarning") << "clkDivWarning" << "QLabel" << "refBg" << QRect(840, 270, 24, 24) << "";
        QTest::newRow("trigFreqWarning") << "trigFreqWarning" << "QLabel" << "refBg" << QRect(340, 430, 24, 24) << "";
        QTest::newRow("usbResetButton") << "usbResetButton" << "QPushButton" << "USBactivities" << QRect(360, 30, 151, 41) << "Reset connection";
        QTest::newRow("resetSettings") << "resetSettings" << "QPushButton" << "USBactivities" << QRect(540, 30, 151, 41) << "Reset settings";
        QTest::newRow("saveSettings") << "saveSettings" << "QPushButton" << "USBactivities" << QRect(720, 30, 111, 41) << "Save settings";
        QTest::newRow("loadSettings") << "loadSettings" << "QPushButton" << "USBactivities" << QRect(860, 30, 111, 41) << "Load settings";
        QTest::newRow("USBlist") << "USBlist" << "QPlainTextEdit" << "USBactivities" << laidOut << "";
        QTest::newRow("checkAutoUpdate") << "checkAutoUpdate" << "QCheckBox" << "groupBox" << QRect(0, 20, 101, 22) << "Auto update";
        QTest::newRow("prevFrequency") << "prevFrequency" << "QSpinBox" << "groupBox" << QRect(0, 40, 131, 27) << "";
        QTest::newRow("startPreviewButton") << "startPreviewButton" << "QPushButton" << "groupBox" << QRect(0, 80, 45, 45) << "";
        QTest::newRow("savePreviewButton") << "savePreviewButton" << "QPushButton" << "groupBox" << QRect(50, 80, 45, 45) << "";
        QTest::newRow("resetDisplayButton") << "resetDisplayButton" << "QPushButton" << "groupBox" << QRect(100, 80, 45, 45) << "";
        QTest::newRow("checkFixX") << "checkFixX" << "QCheckBox" << "groupBox" << QRect(0, 140, 57, 22) << "Fix X";
        QTest::newRow("checkAutoY") << "checkAutoY" << "QCheckBox" << "groupBox" << QRect(70, 160, 90, 20) << "Autoscale Y";
        QTest::newRow("histogramPlot") << "histogramPlot" << "QCustomPlot" << "tabPrev" << laidOut << "";
    }
    // Builds the default window for every row and looks the object up by name alone. The object
    // can therefore sit anywhere in the tree, but its direct parent must match.
    void formHasItsObjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        buildWithDefaults();
        // findChild searches recursively. If it finds nothing, QVERIFY2 fails the row with the
        // object's name as the message.
        QWidget* object = window->findChild<QWidget*>(name);
        QVERIFY2(object, qPrintable(name));
        // Compares the meta-object's class name exactly, so a subclass fails even if it behaves
        // like the listed class.
        QCOMPARE(QString(object->metaObject()->className()), className);
        QCOMPARE(object->parentWidget()->objectName(), parentName);
        if (!geometry.isNull())
            QCOMPARE(object->geometry(), geometry);
        // Text is compared only for buttons (QAbstractButton covers both push buttons and check
        // boxes) and for labels. For spin boxes and other classes the text column is ignored,
        // which is why those rows leave it empty.
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            QCOMPARE(button->text(), text);
        else if (auto* label = qobject_cast<QLabel*>(object))
            QCOMPARE(label->text(), text);
    }

    // Removing settings.txt and answering No yields the values the form itself sets, with nothing
    // loaded from a stored file.
    void formRangesAndInitialState()
    {
        // The form's own values: a first start answered with No.
        QFile::remove(path("settings.txt"));
        answers->press(QMessageBox::No);
        build();

        // Each entry lists a spin box's minimum, maximum and starting value as the form defines
        // them.
        const struct { const char* name; int minimum, maximum, value; } spins[] = {
            {"intCycles", 1, 268435455, 1},   {"intTime", 1, 268435455, 100},
            {"intDelay", 0, 268435455, 0},    {"repeatCount", 0, 268435455, 0},
            {"acqInputDelay", 0, 31, 1},      {"acqTriggerDelay", 0, 31, 0},
            {"acqTimeout", 0, 120, 10},       {"prevFrequency", 1, 60, 5},
            {"clkDiv", 1, 1048576, 2},
        };
        for (const auto& s : spins) {
            auto* spin = w<QSpinBox>(s.name);
            // Both bounds are checked in one condition, so the failure message names the spin box
            // instead of a bare number.
            QVERIFY2(spin->minimum() == s.minimum && spin->maximum() == s.maximum, s.name);
            QVERIFY2(spin->value() == s.value, s.name);
        }
        // The high time follows the divider: at most 1 for the form's 2.
        QCOMPARE(w<QSpinBox>("clkHigh")->maximum(), 1);
        // A headless run limits a stored value as these controls do, and
        // keeps the form's divider where a stored one does not read.
        const struct { const char* name; StoredRange range; } stored[] = {
            {"intCycles", kStoredRanges.windowCount},    {"intTime", kStoredRanges.windowLength},
            {"intDelay", kStoredRanges.startDelay},      {"acqInputDelay", kStoredRanges.inputDelay},
            {"acqTriggerDelay", kStoredRanges.triggerDelay}, {"clkDiv", kStoredRanges.divider},
        };
        for (const auto& s : stored) {
            auto* spin = w<QSpinBox>(s.name);
            QVERIFY2(spin->minimum() == int(s.range.low) && spin->maximum() == int(s.range.high), s.name);
        }
        // This check and the spins table must both pass, which ties kFormDivider to the 2 listed
        // there.
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), int(kFormDivider));
        // With divider 2 the high time can only be 1, the maximum checked above.
        QCOMPARE(w<QSpinBox>("clkHigh")->value(), 1);

        auto* tabs = w<QTabWidget>("tabWidget");
        // The window opens on index 1, "Counting configuration", which is also the only tab
        // checked for having no icon.
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(tabs->count(), 4);
        const QStringList titles{"Preview", "Counting configuration", "Trigger configuration", "Debug"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tabs->tabText(i), titles[i]);
        QCOMPARE(w<QWidget>("tabPrev")->accessibleName(), QString("tab1"));
        QVERIFY(tabs->tabIcon(1).isNull());
        QVERIFY(!tabs->tabIcon(0).isNull() && !tabs->tabIcon(2).isNull() && !tabs->tabIcon(3).isNull());
        QVERIFY(!w<QPushButton>("intSaveButton")->isEnabled());
        QVERIFY(w<QPushButton>("intRunButton")->isCheckable());
        QVERIFY(w<QCheckBox>("checkIntBinary")->isChecked());
        QVERIFY(w<QCheckBox>("checkAutoUpdate")->isChecked());
        QVERIFY(w<QCheckBox>("checkFixX")->isChecked());
        QVERIFY(w<QPlainTextEdit>("USBlist")->isReadOnly());
        QCOMPARE(window->windowTitle(), QString("Tessiva"));
        QCOMPARE(w<QSvgWidget>("refBg")->size(), QSize(1000, 600));
        // A valid renderer means the SVG loaded and parsed; a widget of the right size with a
        // broken picture would still pass the size check.
        QVERIFY(w<QSvgWidget>("refBg")->renderer()->isValid());
    }

    // The largest counts the page takes are the counts the board gets: a
    // page that shows one window more than is sent would hide a run other
    // than the one the user set.
    void largestCountsReachTheBoardAsShown()
    {
        buildWithDefaults();
        for (const char* name : {"intCycles", "intTime", "intDelay"}) {
            auto* spin = w<QSpinBox>(name);
            // Each spin box is pushed to its maximum, 268435455 in the range table.
            spin->setValue(spin->maximum());
        }
        // "Reset connection" is the step that sends the settings to the board, as
        // missingDeviceAsksAndWorksWithout also shows.
        w<QPushButton>("usbResetButton")->click();
        QVERIFY(!sensor->hasError());
        const sim::WindowSettings& sent = windowsUnit()->settings();
        // Both sides are widened to qint64, so the comparison does not depend on the signedness of
        // the settings fields. 268435455 fits either way.
        QCOMPARE(qint64(sent.windowCount), qint64(w<QSpinBox>("intCycles")->value()));
        QCOMPARE(qint64(sent.windowLength), qint64(w<QSpinBox>("intTime")->value()));
        QCOMPARE(qint64(sent.startDelay), qint64(w<QSpinBox>("intDelay")->value()));
    }

    void formConnectsEverySlotByName()
    {
        noMatchingSignal.clear();
        // qInstallMessageHandler returns the handler it replaces; that handler is saved so it can
        // be restored and forwarded to.
        previousHandler = qInstallMessageHandler(collectConnectWarnings);
        // The warning does reach the handler: a slot for a missing object.
        SlotWithoutObject probe;
        // The probe runs first. Without proof that warnings reach the handler, an empty list from
        // the window would prove nothing.
        QMetaObject::connectSlotsByName(&probe);
        // The probe's warning is copied out and the list is cleared, so only warnings raised while
        // building the window remain for the check below.
        const QStringList probed = noMatchingSignal;
        noMatchingSignal.clear();
        buildWithDefaults();
        // The handler is restored before any QCOMPARE, because a failing comparison returns at
        // once and would otherwise leave the collector installed.
        qInstallMessageHandler(previousHandler);
        QCOMPARE(probed.size(), 1);
        QVERIFY(probed[0].contains("on_noSuchObject_clicked"));
        // The keyboard-only slots have no object; any other name here is a
        // renamed form object whose slot would never run.
        QStringList names;
        for (const QString& message : noMatchingSignal)
            names << message.section("for ", 1).trimmed();
        for (const char* expected : {"on_escape()", "on_tab()", "on_shiftTab()"})
            names.removeAll(expected);
        // Comparing against an empty list makes a failure print the leftover slot names.
        QCOMPARE(names, QStringList());
    }

    // Every caption, unit and display whole and every box inside its group,
    // at the window's size and the form's font, with the longest texts the
    // displays take.
    void formShowsEverythingWhole_data()
    {
        // Each row lists control names with the values to set. An empty list keeps the defaults.
        QTest::addColumn<Keys>("changes");
        QTest::newRow("reset settings") << Keys{};
        // Maximum counts, read-high and the odd divider 3 give the longest texts the displays
        // take.
        QTest::newRow("longest displays")
            << Keys{{"intCycles", 268435455}, {"acqReadHigh", true}, {"intTime", 268435455},
                    {"intDelay", 268435455}, {"clkDiv", 3}};
        QTest::newRow("slowest trigger") << Keys{{"clkDiv", 1048576}, {"intTime", 99999}};
    }
    void formShowsEverythingWhole()
    {
        QFETCH(Keys, changes);
        buildWithDefaults();
        for (const auto& c : changes) {
            // A name that matches a QSpinBox gets an integer. Any other name is treated as a check
            // box and gets a boolean.
            if (auto* spin = window->findChild<QSpinBox*>(c.first))
                spin->setValue(c.second.toInt());
            else
                w<QCheckBox>(c.first)->setChecked(c.second.toBool());
        }
        // Every row is checked at this same window size, so a cut-off part depends only on the
        // texts and the desktop scale.
        window->resize(1297, 837);
        // desktopScaleProblem is called once for the check and again for the message.
        QVERIFY2(desktopScaleProblem().isEmpty(), qPrintable(desktopScaleProblem()));
        const QStringList cut = cutOffParts(*window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    void startSendsTimestampClockStatusAndSettings()
    {
        buildWithDefaults();
        // The whole sequence is compared in order. The clock-status request comes before the
        // trigger words, so the frequency read at start is the one from before the divider was
        // sent.
        const std::vector<Words> expected = {
            {0x0F000001, 0},
            kClockStatusRequest,
            {0x03000001, kResetTriggerWords[0]}, {0x03000001, kResetTriggerWords[1]},
            {0x03000001, kResetTriggerWords[2]},
            {0x05000001, kResetWindowWords[0]}, {0x05000001, kResetWindowWords[1]},
            {0x05000001, kResetWindowWords[2]}, {0x05000001, kResetWindowWords[3]},
        };
        QCOMPARE(blocks(), expected);

        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        QVERIFY(w<QPushButton>("startPreviewButton")->isEnabled());
        // The log must hold exactly this one timestamp line at start, with nothing else added.
        QCOMPARE(w<QPlainTextEdit>("USBlist")->toPlainText(), QString("FPGA timestamp: 26120100"));
        // Measured before the settings went out: the board's power-up
        // trigger runs undivided; the first poll sees the divider 50.
        QCOMPARE(w<QLabel>("trigFreqLabel")->text(), QString("100.0 MHz"));
        QVERIFY(!showsWarning(w<QLabel>("trigFreqWarning")));
        QVERIFY(!w<QLabel>("statusOnOff")->pixmap(Qt::ReturnByValue).isNull());
        // With divider 50 the output shows 2.000 MHz, the same value as the "50/25" row in
        // derivedValues.
        QCOMPARE(w<QLabel>("outLabel")->text(), QString("2.000 MHz"));
        QCOMPARE(w<QLabel>("intTimeLabel")->text(), QString("50.000 ms"));
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("1.01 kB"));
        QVERIFY(!showsWarning(w<QLabel>("clkDivWarning")));

        QStringList statusTexts;
        // The intensity readout is found by its text among all status-bar labels, not by name.
        for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
            statusTexts << label->text();
        QVERIFY(statusTexts.contains("Intensity: 0"));

        // The timer picked with false is the 500 ms status poll. The one picked with true must not
        // be running at start.
        QTimer* status = timerWithInterval(false);
        QVERIFY(status && status->isActive());
        QCOMPARE(status->interval(), 500);
        QVERIFY(!timerWithInterval(true)->isActive());
        // Nothing is logged during a normal start.
        QCOMPARE(QString::fromStdString(log.str()), QString());
        invoke("statusTimeout");
        // After one poll the clock status reflects the divider 50 sent at start: 100 MHz / 50
        // shows as 2.0 MHz, with one decimal, unlike outLabel's three.
        QCOMPARE(w<QLabel>("trigFreqLabel")->text(), QString("2.0 MHz"));
    }

    void statusPollResendsTheTriggerAndReadsTheClockOnly()
    {
        buildWithDefaults();
        // Changed controls are not sent by the poll, except the trigger.
        w<QCheckBox>("checkTrigSrc")->setChecked(true);
        w<QSpinBox>("intCycles")->setValue(9);
        // The trace is cleared so that only the blocks from this one poll are compared.
        sim::board().trace().clear();
        invoke("statusTimeout");
        // Three trigger words and then the clock request. intCycles changed, but no window words
        // appear, so the poll does not resend it.
        const std::vector<Words> expected = {
            {0x03000001, 0x41110018}, {0x03000001, 0x60000018}, {0x03000001, 0x70000018},
            kClockStatusRequest,
        };
        QCOMPARE(blocks(), expected);
        // The external trigger input of the board runs at 20 kHz.
        QCOMPARE(w<QLabel>("trigFreqLabel")->text(), QString("20 kHz"));

        // A status the board does not answer leaves the display as it was.
        sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered();
        invoke("statusTimeout");
        QCOMPARE(w<QLabel>("trigFreqLabel")->text(), QString("20 kHz"));
        // Only the start of the message is fixed; the detail after the colon comes from the read
        // failure.
        QVERIFY(QString::fromStdString(log.str()).startsWith("Read clock status error: "));
    }

    void limitedDividerIsSentAsShown()
    {
        buildWithDefaults();
        // 196610 is above the largest divider the trigger word holds, 131072, so it will be
        // limited.
        w<QSpinBox>("clkDiv")->setValue(196610);
        w<QSpinBox>("clkHigh")->setValue(65536);
        // The high-time maximum follows the divider that is sent, not the one typed: 131072 − 1 =
        // 131071. In the same way, divider 2 allows at most 1.
        QCOMPARE(w<QSpinBox>("clkHigh")->maximum(), 131071);
        sim::board().trace().clear();
        // The log is emptied so the exact warning text can be compared.
        log.str("");
        invoke("statusTimeout");
        // Two polls send the same limited words twice, yet the log must hold the limit message
        // only once.
        invoke("statusTimeout");
        const std::vector<Words> onePoll = {
            {0x03000001, 0x4001FFFF}, {0x03000001, 0x6000FFFF}, {0x03000001, 0x7000FFFF},
            kClockStatusRequest,
        };
        std::vector<Words> twoPolls = onePoll;
        twoPolls.insert(twoPolls.end(), onePoll.begin(), onePoll.end());
        QCOMPARE(blocks(), twoPolls);
        QCOMPARE(QString::fromStdString(log.str()),
                 QString("Trigger divider 196610 does not fit the trigger word: 131072 is sent.\n"));
        // 100 MHz / 131072 ≈ 762.939 Hz, so the page shows the limited divider, not 196610.
        QCOMPARE(w<QLabel>("outLabel")->text(), QString("762.939 Hz"));
        QVERIFY(showsWarning(w<QLabel>("clkDivWarning")));
    }

    void missingDeviceAsksAndWorksWithout()
    {
        // A complete settings file is written so that the values sent after reconnecting come from
        // the file rather than from the form.
        writeSettingsFile(path("settings.txt"), completeSettings(dir->path()));
        answers->press(QMessageBox::Yes);
        // The window is built without a device, so the constructor asks the question that was
        // answered Yes.
        build(false);
        QCOMPARE(answers->seen.size(), 1);
        const auto& q = answers->seen.front();
        QVERIFY(q.question);
        QCOMPARE(q.title, QString("Device not found"));
        QCOMPARE(q.text, QString("FX3 device not found. Continue anyway?"));
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(q.defaultButton, QMessageBox::No);

        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Not connected"));
        QVERIFY(!w<QPushButton>("startPreviewButton")->isEnabled());
        // Running stays enabled without a device, while preview is disabled.
        QVERIFY(w<QPushButton>("intRunButton")->isEnabled());
        QVERIFY(sensor->hasError());
        // The poll stays quiet while the link is blocked.
        sim::board().trace().clear();
        log.str("");
        invoke("statusTimeout");
        // With the link in error the poll writes nothing to the board and logs nothing.
        QVERIFY(blocks().empty());
        QCOMPARE(QString::fromStdString(log.str()), QString());

        // The device comes back: "Reset connection" connects and sends the settings.
        sim::board().config().devicePresent = true;
        w<QPushButton>("usbResetButton")->click();
        QVERIFY(!sensor->hasError());
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        QVERIFY(w<QPushButton>("startPreviewButton")->isEnabled());
        // The window words sent on reconnect come from the stored settings. For example, the
        // window count 7 checked below differs from the form's starting value of 1.
        const Words windows = sim::board().trace().values(5);
        QCOMPARE(windows, (Words{0x40000006, 0x8001E23E, 0xC0000020, 0x30040907}));
        QCOMPARE(windowsUnit()->settings().windowCount, 7u);
    }

    void answeringNoEndsTheProcess()
    {
        // Reruns this test executable with TESSIVA2_WINDOW_TEST_CHILD set, so main goes to
        // runNoDeviceChild instead of the tests.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSIVA2_WINDOW_TEST_CHILD", "1");
        child.setProcessEnvironment(env);
        // The child works in the workspace, so a settings.txt it wrote would be where path()
        // looks.
        child.setWorkingDirectory(dir->path());
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Exit code 0 rather than the child's 3 shows that the No answer ended the process during
        // construction.
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!QFile::exists(path("settings.txt")), "nothing is saved");
    }

    // Each row sets a starting divider and high time, then a new divider, and lists the expected
    // high-time state, the warning and the output. For example, in "10 to 4" the high time 7 is
    // clamped to 3, one less than 4, and the output is 100 MHz / 4 = 25.000 MHz.
    void derivedValues_data()
    {
        QTest::addColumn<int>("divider");
        QTest::addColumn<int>("highTime");
        QTest::addColumn<int>("newDivider");
        QTest::addColumn<bool>("highEnabled");
        QTest::addColumn<int>("highValue");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("out");
        QTest::newRow("50/25") << 50 << 25 << 50 << true << 25 << false << "2.000 MHz";
        // An odd divider divides as the even one below it: the page shows what
        // the board produces.
        QTest::newRow("51 divides as 50") << 50 << 25 << 51 << true << 25 << true << "2.000 MHz";
        QTest::newRow("3 divides as 2") << 50 << 25 << 3 << true << 2 << true << "50.000 MHz";
        QTest::newRow("101 divides as 100") << 200 << 50 << 101 << true << 50 << true << "1.000 MHz";
        // Divider 1 disables the high time but keeps its value 25. The output is the undivided 100
        // MHz.
        QTest::newRow("1 disables the high time") << 50 << 25 << 1 << false << 25 << false << "100.000 MHz";
        QTest::newRow("10 to 4 clamps 7 to 3") << 10 << 7 << 4 << true << 3 << true << "25.000 MHz";
        // The trigger word holds dividers up to 131072 (131073 divides as
        // 131072); a larger one is limited, and the page shows what is sent.
        QTest::newRow("131072") << 131072 << 65536 << 131072 << true << 65536 << false << "762.939 Hz";
        QTest::newRow("131074 is limited") << 131072 << 65536 << 131074 << true << 65536 << true
                                          << "762.939 Hz";
        QTest::newRow("maximum") << 50 << 25 << 1048576 << true << 25 << true << "762.939 Hz";
        // At 1048576 the divider sent is 131072, so the high time 524288 is clamped to 131071.
        QTest::newRow("maximum lowers the high time") << 1048576 << 524288 << 1048576 << true
                                                     << 131071 << true << "762.939 Hz";
    }
    void derivedValues()
    {
        QFETCH(int, divider);
        QFETCH(int, highTime);
        QFETCH(int, newDivider);
        QFETCH(bool, highEnabled);
        QFETCH(int, highValue);
        QFETCH(bool, warning);
        QFETCH(QString, out);
        buildWithDefaults();
        // The trace is cleared first, so the empty blocks() at the end proves that control changes
        // send nothing.
        sim::board().trace().clear();
        // Order matters: the high time is set under the first divider's maximum, and only then
        // does the new divider clamp or keep it.
        w<QSpinBox>("clkDiv")->setValue(divider);
        w<QSpinBox>("clkHigh")->setValue(highTime);
        w<QSpinBox>("clkDiv")->setValue(newDivider);
        QCOMPARE(w<QSpinBox>("clkHigh")->isEnabled(), highEnabled);
        QCOMPARE(w<QSpinBox>("clkHigh")->value(), highValue);
        QCOMPARE(showsWarning(w<QLabel>("clkDivWarning")), warning);
        QCOMPARE(w<QLabel>("outLabel")->text(), out);
        QVERIFY2(blocks().empty(), "changing a control sends nothing");
    }

    void labelsFollowTheCountingControls()
    {
        buildWithDefaults();
        w<QSpinBox>("intTime")->setValue(99);
        // 99 shows as 990.000 ns, so each intTime unit is displayed as 10 ns. intDelay uses the
        // same unit: 100 shows as 1.000 us.
        QCOMPARE(w<QLabel>("intTimeLabel")->text(), QString("990.000 ns"));
        w<QSpinBox>("intDelay")->setValue(100);
        QCOMPARE(w<QLabel>("intDelayLabel")->text(), QString("1.000 us"));
        w<QCheckBox>("acqReadHigh")->setChecked(true);
        // Reading the active time as well roughly doubles the size shown, from 1.01 kB to 2.01 kB.
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("2.01 kB"));
        w<QCheckBox>("acqReadHigh")->setChecked(false);
        w<QSpinBox>("intCycles")->setValue(255);
        // 255 cycles without read-high show 256.00 kB.
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("256.00 kB"));
        // The picture button toggles the trigger source.
        w<QPushButton>("trigSrcButton")->click();
        QVERIFY(w<QCheckBox>("checkTrigSrc")->isChecked());
        w<QPushButton>("trigSrcButton")->click();
        QVERIFY(!w<QCheckBox>("checkTrigSrc")->isChecked());
    }

    void tabKeysWrapAround()
    {
        buildWithDefaults();
        auto* tabs = w<QTabWidget>("tabWidget");
        // Starting on the last tab, index 3, shows on_tab wrapping to 0 and on_shiftTab wrapping
        // back to 3.
        tabs->setCurrentIndex(3);
        invoke("on_tab");
        QCOMPARE(tabs->currentIndex(), 0);
        invoke("on_shiftTab");
        QCOMPARE(tabs->currentIndex(), 3);
        invoke("on_shiftTab");
        QCOMPARE(tabs->currentIndex(), 2);
    }

    void escapeEndsTheEventLoop()
    {
        buildWithDefaults();
        // A zero-delay single shot runs only after exec below has started the event loop.
        // on_escape is invoked by name through the meta-object.
        QTimer::singleShot(0, window.get(), [this] { QMetaObject::invokeMethod(window.get(), "on_escape"); });
        QTimer guard;
        guard.setSingleShot(true);
        // The guard exits with 7 after 20 s, so an escape that does nothing fails with a distinct
        // code instead of hanging.
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        guard.start(20000);
        // exec returns 0 only if on_escape ended the loop itself.
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

int main(int argc, char* argv[])
{
    // As the program does: the form-fit check runs at the desktop scales.
    enableDesktopScaling();
    QApplication app(argc, argv);
    // Set only in the process started by answeringNoEndsTheProcess. That process runs the
    // no-device window instead of the tests.
    if (qEnvironmentVariableIsSet("TESSIVA2_WINDOW_TEST_CHILD"))
        return runNoDeviceChild();
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
