// Tessiva2's main window on the simulated board, in process: the form,
// construction with and without a device, the words sent at start and by
// the status poll, the preview, runs and their files, the settings file and
// its buttons, and the page keys.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include <qcustomplot.h>

#include "board.h"
#include "desktopscaling.h"
#include "filewriter.h"
#include "formfit.h"
#include "fullfolder.h"
#include "modalanswerer.h"
#include "mainwindow.h"
#include "namedpipe.h"
#include "sensorcontrol.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "streamcapture.h"
#include "unit_windows.h"
#include "windowplacement.h"

namespace {

using Words = std::vector<uint32_t>;

constexpr uint32_t kSeed = 1;

template <class T>
T* widget(QWidget& window, const QString& name)
{
    T* w = window.findChild<T*>(name);
    if (!w)
        qFatal("no %s in the window", qPrintable(name));
    return w;
}

// What the controls hold after "Reset settings" (and what a first start
// answered with Yes sends).
const Words kResetTriggerWords = {0x40010018, 0x60000018, 0x70000018};
const Words kResetWindowWords = {0x40000000, 0x804C4B3E, 0xDFFFFFFF, 0x30000100};
const Words kClockStatusRequest = {0x03000003, 0x10000000, 0x00000000, 0x50000000};

// Every key of the settings file, with values that differ from the form's
// initial values and from the reset values and agree with one another.
Keys completeSettings(const QString& lastPath)
{
    return {
        {"MainWindow/Size", QSize(720, 540)},
        {"MainWindow/Pos", QPoint(120, 80)},
        {"MainWindow/Tab", 3},
        {"MainWindow/LastPath", lastPath},
        {"Preview/Frequency", 3},
        {"Preview/AutoRepeat", true},
        {"Preview/FixX", false},
        {"Preview/FixY", true},
        {"Preview/AutoY", true},
        {"Preview/Xmin", 10.0},
        {"Preview/Xmax", 200.0},
        {"Preview/Ymin", 5.0},
        {"Preview/Ymax", 30000.0},
        {"Acquisition/WindowCount", 7},
        {"Acquisition/WindowLength", 123456},
        {"Acquisition/StartDelay", 33},
        {"Acquisition/SyncStart", true},
        {"Acquisition/RestartOnTrigger", true},
        {"Acquisition/ReadActiveTime", true},
        {"Acquisition/Binary", false},
        {"Acquisition/InternalInputDelay", 9},
        {"Acquisition/InternalTriggerDelay", 4},
        {"Acquisition/AcqRepeat", true},
        {"Acquisition/RepeatCount", 6},
        {"Acquisition/AcqTimeout", 17},
        {"Trigger/Divider", 10},
        {"Trigger/HighTime", 3},
        {"Trigger/ExtTrig", true},
    };
}

// The keys whose stored value differs from the expected one, with both.
QStringList differingKeys(const QString& fileName, const Keys& expected)
{
    QSettings settings(fileName, QSettings::IniFormat);
    QStringList wrong;
    for (const auto& k : expected) {
        QVariant actual = settings.value(k.first);
        const QString shown = actual.toString();
        if (!actual.isValid() || !actual.convert(k.second.userType()) || actual != k.second)
            wrong << QString("%1: %2 instead of %3").arg(k.first, shown, k.second.toString());
    }
    return wrong;
}

int keyCount(const QString& fileName)
{
    return QSettings(fileName, QSettings::IniFormat).allKeys().size();
}

QVector<double> barValues(QCustomPlot* plot)
{
    QVector<double> values;
    if (auto* bars = qobject_cast<QCPBars*>(plot->plottable(0)))
        for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
            values << it->value;
    return values;
}

// Per-pixel sums of a run, computed here from the run's layout.
QVector<double> pixelSums(const Words& run, bool activeTime)
{
    QVector<double> sums(256, 0);
    const size_t per = activeTime ? 513 : 257;
    const size_t windows = (run.size() - 1) / per;
    for (size_t w = 0; w < windows; ++w)
        for (size_t i = 0; i < 256; ++i)
            sums[int(i)] += run[w * per + 1 + i];
    return sums;
}

Words readBinary(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = file.readAll();
    Words words(raw.size() / 4);
    for (int i = 0; i < int(words.size()); ++i)
        words[i] = uint32_t(uint8_t(raw[4 * i])) | uint32_t(uint8_t(raw[4 * i + 1])) << 8
                   | uint32_t(uint8_t(raw[4 * i + 2])) << 16 | uint32_t(uint8_t(raw[4 * i + 3])) << 24;
    return words;
}

Words readText(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    Words words;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            words.push_back(line.toUInt());
    return words;
}

bool showsWarning(QLabel* label)
{
    const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
    if (image.size() != QSize(24, 24))
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

sim::CountingWindowsUnit* windowsUnit()
{
    return dynamic_cast<sim::CountingWindowsUnit*>(sim::board().unit(5));
}

QStringList noMatchingSignal;
QtMessageHandler previousHandler = nullptr;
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
    void on_noSuchObject_clicked() {}
};

// The child of answeringNoEndsTheProcess: the question is answered No.
int runNoDeviceChild()
{
    sim::SimConfig config;
    config.program = sim::Program::Tessiva2;
    config.devicePresent = false;
    sim::reset(config);
    SensorControl sensor(&std::cerr);
    ModalAnswerer answers;
    answers.press(QMessageBox::No);
    MainWindow window(&sensor);
    return 3;   // not reached when No ends the process
}

}  // namespace


// The base of Tessiva2's window tests: each test runs in a fresh working
// directory, with a sensor logging into `log`, and the window built on a
// fresh simulated board with its questions answered from `answers`.
class Tessiva2WindowTest : public QObject {
protected:
    // Called by each test's init().
    void enterWorkspace()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir::setCurrent(dir->path()));
        log.str("");
        answers = std::make_unique<ModalAnswerer>();
    }
    // Called by each test's cleanup().
    void leaveWorkspace()
    {
        window.reset();
        sensor.reset();
        answers.reset();
        QDir::setCurrent(QDir::tempPath());
        dir.reset();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::ostringstream log;
    std::unique_ptr<SensorControl> sensor;
    std::unique_ptr<ModalAnswerer> answers;
    std::unique_ptr<MainWindow> window;

    QString path(const QString& name) const { return dir->filePath(name); }

    // A board, a sensor and the window on it. Dialogs asked while it is
    // built are answered from `answers`, which the caller fills first.
    void build(bool device = true)
    {
        window.reset();
        sensor.reset();
        sim::SimConfig config;
        config.program = sim::Program::Tessiva2;
        config.devicePresent = device;
        config.seed = kSeed;
        sim::reset(config);
        sensor = std::make_unique<SensorControl>(&log);
        window = std::make_unique<MainWindow>(sensor.get());
    }
    // A window started from a complete settings file, so no question comes.
    void buildWithSettings(const Keys& keys, bool device = true)
    {
        writeSettingsFile(path("settings.txt"), keys);
        build(device);
    }
    void buildWithDefaults(bool device = true)
    {
        // A first start answered with Yes: the reset values.
        QFile::remove(path("settings.txt"));
        answers->press(QMessageBox::Yes);
        build(device);
        QCOMPARE(answers->pending(), 0);
        answers->seen.clear();
    }

    template <class T>
    T* w(const QString& name) { return widget<T>(*window, name); }
    QCustomPlot* plot() { return w<QCustomPlot>("histogramPlot"); }
    QTimer* timerWithInterval(bool preview)
    {
        // The status timer is the one created last.
        const auto timers = window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        return timers.value(preview ? 0 : 1);
    }
    std::vector<std::vector<uint32_t>> blocks() { return sim::board().trace().blocks(); }
    void invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(window.get(), slot)); }
    QString debugLog() { return w<QPlainTextEdit>("USBlist")->toPlainText(); }
    QString lastLogLine() { return debugLog().split('\n').last(); }
    QStringList runFiles(const QString& folder) { return QDir(folder).entryList({"int_*"}, QDir::Files); }
    // The window's shortcuts take keys only while it is the active window.
    void showActive()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
};

class TestWindow : public Tessiva2WindowTest {
    Q_OBJECT

private slots:
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    void formHasItsObjects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");     // null: laid out
        QTest::addColumn<QString>("text");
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
    void formHasItsObjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        buildWithDefaults();
        QWidget* object = window->findChild<QWidget*>(name);
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(QString(object->metaObject()->className()), className);
        QCOMPARE(object->parentWidget()->objectName(), parentName);
        if (!geometry.isNull())
            QCOMPARE(object->geometry(), geometry);
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            QCOMPARE(button->text(), text);
        else if (auto* label = qobject_cast<QLabel*>(object))
            QCOMPARE(label->text(), text);
    }

    void formRangesAndInitialState()
    {
        // The form's own values: a first start answered with No.
        QFile::remove(path("settings.txt"));
        answers->press(QMessageBox::No);
        build();

        const struct { const char* name; int minimum, maximum, value; } spins[] = {
            {"intCycles", 1, 268435456, 1},   {"intTime", 1, 268435456, 100},
            {"intDelay", 0, 268435455, 0},    {"repeatCount", 0, 268435455, 0},
            {"acqInputDelay", 0, 31, 1},      {"acqTriggerDelay", 0, 31, 0},
            {"acqTimeout", 0, 120, 10},       {"prevFrequency", 1, 60, 5},
            {"clkDiv", 1, 1048576, 2},
        };
        for (const auto& s : spins) {
            auto* spin = w<QSpinBox>(s.name);
            QVERIFY2(spin->minimum() == s.minimum && spin->maximum() == s.maximum, s.name);
            QVERIFY2(spin->value() == s.value, s.name);
        }
        // The high time follows the divider: at most 1 for the form's 2.
        QCOMPARE(w<QSpinBox>("clkHigh")->maximum(), 1);
        QCOMPARE(w<QSpinBox>("clkHigh")->value(), 1);

        auto* tabs = w<QTabWidget>("tabWidget");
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
        QVERIFY(w<QSvgWidget>("refBg")->renderer()->isValid());
    }

    void formConnectsEverySlotByName()
    {
        noMatchingSignal.clear();
        previousHandler = qInstallMessageHandler(collectConnectWarnings);
        // The warning does reach the handler: a slot for a missing object.
        SlotWithoutObject probe;
        QMetaObject::connectSlotsByName(&probe);
        const QStringList probed = noMatchingSignal;
        noMatchingSignal.clear();
        buildWithDefaults();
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
        QCOMPARE(names, QStringList());
    }

    // Every caption, unit and display whole and every box inside its group,
    // at the window's size and the form's font, with the longest texts the
    // displays take.
    void formShowsEverythingWhole_data()
    {
        QTest::addColumn<Keys>("changes");
        QTest::newRow("reset settings") << Keys{};
        QTest::newRow("longest displays")
            << Keys{{"intCycles", 268435456}, {"acqReadHigh", true}, {"intTime", 268435456},
                    {"intDelay", 268435455}, {"clkDiv", 3}};
        QTest::newRow("slowest trigger") << Keys{{"clkDiv", 1048576}, {"intTime", 99999}};
    }
    void formShowsEverythingWhole()
    {
        QFETCH(Keys, changes);
        buildWithDefaults();
        for (const auto& c : changes) {
            if (auto* spin = window->findChild<QSpinBox*>(c.first))
                spin->setValue(c.second.toInt());
            else
                w<QCheckBox>(c.first)->setChecked(c.second.toBool());
        }
        window->resize(1297, 837);
        QVERIFY2(desktopScaleProblem().isEmpty(), qPrintable(desktopScaleProblem()));
        const QStringList cut = cutOffParts(*window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    void startSendsTimestampClockStatusAndSettings()
    {
        buildWithDefaults();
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
        QCOMPARE(w<QPlainTextEdit>("USBlist")->toPlainText(), QString("FPGA timestamp: 26120100"));
        // Measured before the settings went out: the board's power-up
        // trigger runs undivided; the first poll sees the divider 50.
        QCOMPARE(w<QLabel>("trigFreqLabel")->text(), QString("100.0 MHz"));
        QVERIFY(!showsWarning(w<QLabel>("trigFreqWarning")));
        QVERIFY(!w<QLabel>("statusOnOff")->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(w<QLabel>("outLabel")->text(), QString("2.000 MHz"));
        QCOMPARE(w<QLabel>("intTimeLabel")->text(), QString("50.000 ms"));
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("1.01 kB"));
        QVERIFY(!showsWarning(w<QLabel>("clkDivWarning")));

        QStringList statusTexts;
        for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
            statusTexts << label->text();
        QVERIFY(statusTexts.contains("Intensity: 0"));

        QTimer* status = timerWithInterval(false);
        QVERIFY(status && status->isActive());
        QCOMPARE(status->interval(), 500);
        QVERIFY(!timerWithInterval(true)->isActive());
        QCOMPARE(QString::fromStdString(log.str()), QString());
        invoke("statusTimeout");
        QCOMPARE(w<QLabel>("trigFreqLabel")->text(), QString("2.0 MHz"));
    }

    void statusPollResendsTheTriggerAndReadsTheClockOnly()
    {
        buildWithDefaults();
        // Changed controls are not sent by the poll, except the trigger.
        w<QCheckBox>("checkTrigSrc")->setChecked(true);
        w<QSpinBox>("intCycles")->setValue(9);
        sim::board().trace().clear();
        invoke("statusTimeout");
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
        QVERIFY(QString::fromStdString(log.str()).startsWith("Read clock status error: "));
    }

    void limitedDividerIsSentAsShown()
    {
        buildWithDefaults();
        w<QSpinBox>("clkDiv")->setValue(196610);
        w<QSpinBox>("clkHigh")->setValue(65536);
        QCOMPARE(w<QSpinBox>("clkHigh")->maximum(), 131071);
        sim::board().trace().clear();
        log.str("");
        invoke("statusTimeout");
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
        QCOMPARE(w<QLabel>("outLabel")->text(), QString("762.939 Hz"));
        QVERIFY(showsWarning(w<QLabel>("clkDivWarning")));
    }

    void missingDeviceAsksAndWorksWithout()
    {
        writeSettingsFile(path("settings.txt"), completeSettings(dir->path()));
        answers->press(QMessageBox::Yes);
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
        QVERIFY(w<QPushButton>("intRunButton")->isEnabled());
        QVERIFY(sensor->hasError());
        // The poll stays quiet while the link is blocked.
        sim::board().trace().clear();
        log.str("");
        invoke("statusTimeout");
        QVERIFY(blocks().empty());
        QCOMPARE(QString::fromStdString(log.str()), QString());

        // The device comes back: "Reset connection" connects and sends the settings.
        sim::board().config().devicePresent = true;
        w<QPushButton>("usbResetButton")->click();
        QVERIFY(!sensor->hasError());
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        QVERIFY(w<QPushButton>("startPreviewButton")->isEnabled());
        const Words windows = sim::board().trace().values(5);
        QCOMPARE(windows, (Words{0x40000006, 0x8001E23E, 0xC0000020, 0x30040907}));
        QCOMPARE(windowsUnit()->settings().windowCount, 7u);
    }

    void answeringNoEndsTheProcess()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSIVA2_WINDOW_TEST_CHILD", "1");
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(dir->path());
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!QFile::exists(path("settings.txt")), "nothing is saved");
    }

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
        QTest::newRow("1 disables the high time") << 50 << 25 << 1 << false << 25 << false << "100.000 MHz";
        QTest::newRow("10 to 4 clamps 7 to 3") << 10 << 7 << 4 << true << 3 << true << "25.000 MHz";
        // The trigger word holds dividers up to 131072 (131073 divides as
        // 131072); a larger one is limited, and the page shows what is sent.
        QTest::newRow("131072") << 131072 << 65536 << 131072 << true << 65536 << false << "762.939 Hz";
        QTest::newRow("131074 is limited") << 131072 << 65536 << 131074 << true << 65536 << true
                                          << "762.939 Hz";
        QTest::newRow("maximum") << 50 << 25 << 1048576 << true << 25 << true << "762.939 Hz";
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
        sim::board().trace().clear();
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
        QCOMPARE(w<QLabel>("intTimeLabel")->text(), QString("990.000 ns"));
        w<QSpinBox>("intDelay")->setValue(100);
        QCOMPARE(w<QLabel>("intDelayLabel")->text(), QString("1.000 us"));
        w<QCheckBox>("acqReadHigh")->setChecked(true);
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("2.01 kB"));
        w<QCheckBox>("acqReadHigh")->setChecked(false);
        w<QSpinBox>("intCycles")->setValue(255);
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("256.00 kB"));
        // The picture button toggles the trigger source.
        w<QPushButton>("trigSrcButton")->click();
        QVERIFY(w<QCheckBox>("checkTrigSrc")->isChecked());
        w<QPushButton>("trigSrcButton")->click();
        QVERIFY(!w<QCheckBox>("checkTrigSrc")->isChecked());
    }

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

    void singleRunIsSavedOnRequest_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("binary") << true;
        QTest::newRow("text") << false;
    }
    void singleRunIsSavedOnRequest()
    {
        QFETCH(bool, binary);
        Keys keys = completeSettings(dir->path());
        keys[2].second = 1;                                 // Tab
        for (auto& k : keys) {
            if (k.first == "Acquisition/AcqRepeat")
                k.second = false;
            if (k.first == "Acquisition/Binary")
                k.second = binary;
            if (k.first == "Acquisition/WindowCount")
                k.second = 2;
        }
        buildWithSettings(keys);
        const uint64_t runIndex = windowsUnit()->runsStarted();
        w<QPushButton>("intRunButton")->click();
        QVERIFY(!w<QPushButton>("intRunButton")->isChecked());
        QVERIFY(w<QPushButton>("intSaveButton")->isEnabled());
        QCOMPARE(windowsUnit()->runsStarted(), runIndex + 1);
        QVERIFY2(QDir(dir->path()).entryList({"int_*"}).isEmpty(), "a single run saves nothing by itself");

        QDir().mkpath(path("runs"));
        const QString chosen = path(binary ? "runs/one.dat" : "runs/one.txt");
        answers->choose(chosen);
        w<QPushButton>("intSaveButton")->click();
        QCOMPARE(answers->seen.size(), 1);
        const auto& dialog = answers->seen.front();
        QCOMPARE(dialog.title, QString("Choose save file name"));
        const QRegularExpression proposed(QRegularExpression::escape(dir->path())
                                          + QString("/int_\\d{6}_\\d{6}_\\d{3}\\.") + (binary ? "dat" : "txt") + "$");
        QVERIFY2(proposed.match(dialog.proposedFile).hasMatch(), qPrintable(dialog.proposedFile));

        // Active time on in these settings: 2 x 513 + 1 words.
        const Words expected = sim::simulateRun(windowsUnit()->settings(), kSeed, runIndex);
        QCOMPARE(int(expected.size()), 1027);
        if (binary) {
            QCOMPARE(QFileInfo(chosen).size(), qint64(4 * 1027));
            QVERIFY(readBinary(chosen) == expected);
        } else {
            QVERIFY(readText(chosen) == expected);
        }

        // The next proposal is in the directory chosen last; a cancelled
        // dialog writes nothing.
        answers->cancel();
        w<QPushButton>("intSaveButton")->click();
        QCOMPARE(answers->seen.size(), 2);
        QVERIFY(answers->seen[1].proposedFile.startsWith(path("runs") + "/int_"));
        QCOMPARE(QDir(path("runs")).entryList(QDir::Files).size(), 1);
    }

    void runSeriesSavesEachRunThenMakesAFinalOne()
    {
        Keys keys = completeSettings(path("series"));
        for (auto& k : keys) {
            if (k.first == "Acquisition/RepeatCount")
                k.second = 3;
            if (k.first == "Acquisition/Binary")
                k.second = true;
            if (k.first == "Acquisition/WindowCount")
                k.second = 1;
            if (k.first == "Acquisition/ReadActiveTime")
                k.second = false;
        }
        QDir().mkpath(path("series"));
        buildWithSettings(keys);
        const uint64_t first = windowsUnit()->runsStarted();

        w<QPushButton>("intRunButton")->click();
        QVERIFY(w<QPushButton>("intRunButton")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(w<QPushButton>("intSaveButton")->isEnabled(), 10000);
        QVERIFY(!w<QPushButton>("intRunButton")->isChecked());
        QCOMPARE(windowsUnit()->runsStarted(), first + 4);
        QVERIFY(answers->seen.isEmpty());

        // Three files, also when they share their second; the fourth run is
        // kept for the Save button only.
        const QStringList files = QDir(path("series")).entryList(QDir::Files);
        QCOMPARE(files.size(), 3);
        std::set<Words> saved;
        for (const QString& name : files) {
            QVERIFY2(QRegularExpression("^int_\\d{6}_\\d{6}(_\\d+)?\\.dat$").match(name).hasMatch(), qPrintable(name));
            saved.insert(readBinary(path("series/" + name)));
        }
        std::set<Words> expected;
        for (uint64_t i = 0; i < 3; ++i)
            expected.insert(sim::simulateRun(windowsUnit()->settings(), kSeed, first + i));
        QVERIFY(saved == expected);
    }

    void runClickEndsAnUnlimitedSeries()
    {
        Keys keys = completeSettings(path("series"));
        for (auto& k : keys) {
            if (k.first == "Acquisition/RepeatCount")
                k.second = 0;
            if (k.first == "Acquisition/WindowCount")
                k.second = 1;
        }
        QDir().mkpath(path("series"));
        buildWithSettings(keys);
        const uint64_t first = windowsUnit()->runsStarted();
        auto* run = w<QPushButton>("intRunButton");
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(windowsUnit()->runsStarted() >= first + 5, 10000);
        QVERIFY(!w<QPushButton>("intSaveButton")->isEnabled());
        run->click();
        QVERIFY(!run->isChecked());
        QVERIFY(w<QPushButton>("intSaveButton")->isEnabled());
        // The run already queued still takes place, unsaved; then it is quiet.
        const uint64_t stopped = windowsUnit()->runsStarted();
        QTRY_COMPARE_WITH_TIMEOUT(windowsUnit()->runsStarted(), stopped + 1, 10000);
        const uint64_t ended = windowsUnit()->runsStarted();
        const int files = QDir(path("series")).entryList(QDir::Files).size();
        QCOMPARE(uint64_t(files), ended - first - 2);
        // Time passes with nothing queued: no further run may start.
        QTest::qWait(50);
        QCOMPARE(windowsUnit()->runsStarted(), ended);
    }

    // A single run that brought no data is shown in the Debug log, the
    // status bar and a message box, leaves nothing to save, and the user
    // can go on once the cause is gone.
    void failedSingleRunIsShownAndNotSaved_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("linkLost");
        QTest::newRow("short run") << "short" << "Run incomplete: 100 of 515 words received." << false;
        QTest::newRow("too large to hold")
            << "refused" << "Run refused: 77100001 words exceed the limit of 67108864 words." << false;
        const QString blocked = "Run failed: the link to the sensor is blocked (0 of 515 words received).";
        QTest::newRow("IN endpoint stalls") << "stall" << blocked << true;
        QTest::newRow("device lost") << "lost" << blocked << true;
    }
    void failedSingleRunIsShownAndNotSaved()
    {
        QFETCH(QString, fault);
        QFETCH(QString, problem);
        QFETCH(bool, linkLost);
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Acquisition/WindowCount", 2},
                                   {"Acquisition/ReadActiveTime", false}, {"Acquisition/Binary", true}}));
        auto* run = w<QPushButton>("intRunButton");
        auto* save = w<QPushButton>("intSaveButton");
        run->click();
        QVERIFY(save->isEnabled());

        sim::SimConfig& board = sim::board().config();
        if (fault == "short")
            board.inTimeoutAfterBytes = sim::board().inDelivered() + 400;
        else if (fault == "refused")
            w<QSpinBox>("intCycles")->setValue(300000);
        else if (fault == "stall")
            board.stallIn = true;
        else
            board.lostDevice = true;
        answers->press(QMessageBox::Ok);
        run->click();

        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(answers->seen[0].question);
        QCOMPARE(answers->seen[0].title, QString("Run failed"));
        QCOMPARE(answers->seen[0].text, problem);
        QCOMPARE(lastLogLine(), problem);
        QCOMPARE(window->statusBar()->currentMessage(), problem);
        QVERIFY2(!save->isEnabled(), "a run without its data cannot be saved");
        invoke("on_intSaveButton_clicked");
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(runFiles(dir->path()).isEmpty());
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString(linkLost ? "Not connected" : "Connected"));
        QCOMPARE(w<QPushButton>("startPreviewButton")->isEnabled(), !linkLost);
        if (linkLost)
            QVERIFY2(debugLog().contains("The link to the sensor is blocked; \"Reset connection\" opens it again.\n"
                                         + problem),
                     qPrintable(debugLog()));

        // The cause removed, the next run is whole again.
        board.inTimeoutAfterBytes = -1;
        board.stallIn = false;
        board.lostDevice = false;
        w<QSpinBox>("intCycles")->setValue(2);
        if (linkLost)
            w<QPushButton>("usbResetButton")->click();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        run->click();
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(save->isEnabled());
        QCOMPARE(window->statusBar()->currentMessage(), QString());
    }

    // A series stops at the first run that brought no data: the runs before
    // it are saved, that one is not, no further run follows, and no message
    // box interrupts the series.
    void failedRunEndsASeries_data()
    {
        QTest::addColumn<int>("failingRun");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("problem");
        QTest::newRow("first run short") << 1 << false << "Run incomplete: 100 of 258 words received.";
        QTest::newRow("third run short") << 3 << false << "Run incomplete: 100 of 258 words received.";
        QTest::newRow("link blocked")
            << 1 << true << "Run failed: the link to the sensor is blocked (0 of 258 words received).";
    }
    void failedRunEndsASeries()
    {
        QFETCH(int, failingRun);
        QFETCH(bool, blocked);
        QFETCH(QString, problem);
        QDir().mkpath(path("series"));
        buildWithSettings(withKeys(completeSettings(path("series")),
                                  {{"Acquisition/AcqRepeat", true}, {"Acquisition/RepeatCount", 5},
                                   {"Acquisition/WindowCount", 1}, {"Acquisition/ReadActiveTime", false},
                                   {"Acquisition/Binary", true}}));
        // No status reads between the runs: the board's words are the runs' only.
        timerWithInterval(false)->stop();
        const uint64_t first = windowsUnit()->runsStarted();
        if (blocked)
            sim::board().config().stallIn = true;
        else
            sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + (failingRun - 1) * 258 * 4 + 400;

        auto* run = w<QPushButton>("intRunButton");
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run->isChecked(), 10000);
        // Time passes after the series stopped: no further run may start.
        QTest::qWait(50);
        QCOMPARE(windowsUnit()->runsStarted(), first + failingRun);
        QCOMPARE(runFiles(path("series")).size(), failingRun - 1);
        QVERIFY(answers->seen.isEmpty());
        QCOMPARE(lastLogLine(), problem);
        QCOMPARE(window->statusBar()->currentMessage(), problem);
        QVERIFY(!w<QPushButton>("intSaveButton")->isEnabled());
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString(blocked ? "Not connected" : "Connected"));
    }

    void seriesStopsAtTheFirstFailedSave()
    {
        buildWithSettings(withKeys(completeSettings(path("gone/deeper")),
                                  {{"Acquisition/AcqRepeat", true}, {"Acquisition/RepeatCount", 3},
                                   {"Acquisition/WindowCount", 1}, {"Acquisition/ReadActiveTime", false},
                                   {"Acquisition/Binary", true}}));
        const uint64_t first = windowsUnit()->runsStarted();
        auto* run = w<QPushButton>("intRunButton");
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run->isChecked(), 10000);
        // Time passes after the series stopped: no further run may start.
        QTest::qWait(50);
        QCOMPARE(windowsUnit()->runsStarted(), first + 1);
        QVERIFY(!QFileInfo::exists(path("gone")));
        QVERIFY(answers->seen.isEmpty());
        const QRegularExpression line("^Could not write " + QRegularExpression::escape(path("gone/deeper"))
                                      + "/int_\\d{6}_\\d{6}\\.dat: No such file or directory; the run series stopped\\.$");
        QVERIFY2(line.match(lastLogLine()).hasMatch(), qPrintable(lastLogLine()));
        QCOMPARE(window->statusBar()->currentMessage(), lastLogLine());

        // The run itself is whole and can still be saved elsewhere.
        QVERIFY(w<QPushButton>("intSaveButton")->isEnabled());
        answers->choose(path("rescued.dat"));
        w<QPushButton>("intSaveButton")->click();
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(readBinary(path("rescued.dat")) == sim::simulateRun(windowsUnit()->settings(), kSeed, first));
    }

    // A save the user chose that cannot be written whole is a warning box
    // naming the file; nothing is left behind that looks like data.
    void userSavesThatFailAreWarned_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("target");   // inside the test folder
        const QByteArray run = "on_intSaveButton_clicked";
        const QByteArray totals = "on_savePreviewButton_clicked";
        const QByteArray settings = "on_saveSettings_clicked";
        // (A file dialog never returns a folder's name: it opens the folder.)
        QTest::newRow("run, folder missing") << run << "missing/run.dat";
        QTest::newRow("run, inside a file") << run << "plain.txt/run.dat";
        QTest::newRow("totals, folder missing") << totals << "missing/hist.txt";
        QTest::newRow("totals, inside a file") << totals << "plain.txt/hist.txt";
        QTest::newRow("settings copy, inside a file") << settings << "plain.txt/copy.ini";
    }
    void userSavesThatFailAreWarned()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, target);
        const QString chosen = path(target);
        QVERIFY(QDir().mkpath(path("folder")));
        {
            QFile plain(path("plain.txt"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write("plain\n");
        }
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Preview/AutoRepeat", false},
                                   {"Acquisition/WindowCount", 1}}));
        w<QPushButton>("intRunButton")->click();
        w<QPushButton>("startPreviewButton")->click();
        QVERIFY(answers->seen.isEmpty());

        answers->choose(chosen);
        answers->press(QMessageBox::Ok);
        invoke(slot.constData());
        QCOMPARE(answers->seen.size(), 2);
        QVERIFY(answers->seen[1].question);
        QCOMPARE(answers->seen[1].title, QString("Save failed"));
        const QString cause = target.startsWith("missing/") ? "No such file or directory" : "Not a directory";
        QCOMPARE(answers->seen[1].text,
                 "Could not write " + QDir::toNativeSeparators(chosen) + ": "
                     + (slot == "on_saveSettings_clicked" ? QString("the settings were not stored") : cause) + ".");
        QVERIFY(!QFileInfo::exists(path("missing")));
        QVERIFY(QFileInfo(path("folder")).isDir());
        QVERIFY(QDir(path("folder")).isEmpty());
        QFile plain(path("plain.txt"));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), QByteArray("plain\n"));
    }

    // The user saves over an older file on a full disk: the box names the
    // file and the cause, and the older file is what it was, with nothing
    // beside it.
    void savesOnAFullDiskKeepTheOlderFile_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::newRow("run") << QByteArray("on_intSaveButton_clicked");
        QTest::newRow("totals") << QByteArray("on_savePreviewButton_clicked");
        QTest::newRow("settings copy") << QByteArray("on_saveSettings_clicked");
    }
    void savesOnAFullDiskKeepTheOlderFile()
    {
        QFETCH(QByteArray, slot);
        FullFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "[Older]\nName=old.txt\n";
        QVERIFY(folder.put("old.txt", older));
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Preview/AutoRepeat", false},
                                   {"Acquisition/WindowCount", 1}}));
        w<QPushButton>("intRunButton")->click();
        w<QPushButton>("startPreviewButton")->click();
        folder.fill();
        const bool settings = slot == "on_saveSettings_clicked";
        if (!folder.isFull()) {
            // Qt writes the settings itself: only a real full disk fails them.
            if (settings)
                QSKIP("no tmpfs can be mounted here");
            failNextWritesForTesting(1, "No space left on device");
        }
        const QString file = folder.filePath("old.txt");
        answers->choose(file);
        // The dialog may ask whether to replace the file; the warning box
        // then takes what is left.
        answers->press(QMessageBox::Yes);
        answers->press(QMessageBox::Ok);
        invoke(slot.constData());
        failNextWritesForTesting(0, QString());
        QCOMPARE(answers->seen.last().title, QString("Save failed"));
        QCOMPARE(answers->seen.last().text,
                 "Could not write " + QDir::toNativeSeparators(file) + ": "
                     + (settings ? "the settings were not stored" : "No space left on device") + ".");
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), older);
        QCOMPARE(folder.entries(), QStringList{"old.txt"});
    }

    // "settings.txt" that cannot be written at exit is named on standard
    // error: the window is gone, and the next start would not find them.
    void settingsThatCannotBeStoredAtExitAreReported()
    {
        buildWithSettings(completeSettings(dir->path()));
        QVERIFY(QFile::remove(path("settings.txt")));
        QVERIFY(QDir().mkpath(path("settings.txt")));
        CerrCapture err;
        window.reset();
        const std::string line = "Error: Could not write \"" + path("settings.txt").toStdString()
                                 + "\": the settings were not stored\n";
        QCOMPARE(err.text(), line);

        // A named pipe of that name is opened neither at the start nor at
        // the exit: both would wait on it.
        QVERIFY(QDir().rmdir(path("settings.txt")));
        if (!makeNamedPipe(path("settings.txt")))
            QSKIP("no named pipes here");
        answers->press(QMessageBox::No);   // "Reset settings": the file holds none
        CerrCapture pipeErr;
        build();
        QCOMPARE(answers->seen.last().title, QString("Reset settings"));
        window.reset();
        QCOMPARE(pipeErr.text(),
                 std::string("Error: Settings file cannot be read: \"settings.txt\" is not a regular file\n"
                             "Error: Could not write \"settings.txt\": not a regular file\n"));
    }

    // Load settings of a named pipe, a device or a file above 1 MiB: one
    // line, and the window goes on with what it had (the pipe would hold it
    // until another process writes to it).
    void loadSettingsRefusesWhatIsNoSettingsFile()
    {
        buildWithSettings(completeSettings(dir->path()));
        if (!makeNamedPipe(path("fifo")))
            QSKIP("no named pipes here");
        {
            QFile big(path("big.ini"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write("[Acquisition]\nWindowCount=9\n");
            big.write(QByteArray(1024 * 1024, ';'));
        }
        const int windows = w<QSpinBox>("intCycles")->value();
        const struct {
            QString file;
            QString line;
        } cases[] = {
            {path("fifo"), "Error: Settings file cannot be read: \"" + path("fifo") + "\" is not a regular file"},
            {"/dev/zero", "Error: Settings file cannot be read: \"/dev/zero\" is not a regular file"},
            {path("big.ini"),
             "Error: Settings file too large: \"" + path("big.ini") + "\" holds more than 1048576 bytes"},
        };
        for (const auto& c : cases) {
            answers->choose(c.file);
            CerrCapture err;
            invoke("on_loadSettings_clicked");
            QCOMPARE(QString::fromStdString(err.text()), c.line + "\n");
            QCOMPARE(lastLogLine(), c.line);
        }
        QCOMPARE(answers->pending(), 0);
        QCOMPARE(w<QSpinBox>("intCycles")->value(), windows);
    }

    // A link that fails while the program runs shows as "Not connected", by
    // the status poll or by the continuous preview, which stops.
    void linkThatGoesBadIsShown()
    {
        buildWithDefaults();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        const QString blocked = "The link to the sensor is blocked; \"Reset connection\" opens it again.";

        sim::board().config().lostDevice = true;
        invoke("statusTimeout");
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Not connected"));
        QVERIFY(!w<QPushButton>("startPreviewButton")->isEnabled());
        QCOMPARE(lastLogLine(), blocked);
        QCOMPARE(window->statusBar()->currentMessage(), blocked);
        invoke("statusTimeout");
        QCOMPARE(debugLog().count(blocked), 1);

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
        // Time passes: the stopped preview must not start again by itself.
        QTest::qWait(50);
        QVERIFY(!preview->isActive());
        QVERIFY(timerWithInterval(false)->isActive());
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Not connected"));
        QCOMPARE(debugLog().count(blocked), 2);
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
                                     << "Frame incomplete";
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

    // Bytes after every answer of the board that no request asked for:
    // a run's file starts with the run's first word, not with the tail of
    // the answers before it.
    void runAfterSurplusBytesStartsAtItsFirstWord()
    {
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Acquisition/WindowCount", 2},
                                   {"Acquisition/Binary", true}}));
        sim::board().config().surplusInBytes = 4;
        // The connection's answers (timestamp, clock status) leave theirs.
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

    void settingsFileRoundTrip()
    {
        const Keys keys = completeSettings(dir->path());
        buildWithSettings(keys);
        QVERIFY(answers->seen.isEmpty());
        QCOMPARE(w<QTabWidget>("tabWidget")->currentIndex(), 3);
        // Larger than the test screen: placed where it can be reached.
        QVERIFY2(placementProblems(*window).isEmpty(), qPrintable(placementProblems(*window).join("; ")));
        const Keys placed = withGeometry(keys, *window);
        // The settings read are those sent.
        QCOMPARE(windowsUnit()->settings().windowCount, 7u);
        QVERIFY(windowsUnit()->settings().readActiveTime);
        QCOMPARE(sensor->divider, 10u);
        QCOMPARE(sensor->highTime, 3u);
        QVERIFY(sensor->extTrig);

        // Closing writes every key back unchanged, and nothing else.
        QFile::remove(path("settings.txt"));
        window.reset();
        QStringList wrong = differingKeys(path("settings.txt"), placed);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(keyCount(path("settings.txt")), 28);
        // The headless run reads the same groups.
        SensorControl headless(&log);
        headless.loadSettings(path("settings.txt"));
        QCOMPARE(headless.windowCount, 7u);
        QCOMPARE(headless.windowLength, 123456u);
        QCOMPARE(headless.divider, 10u);
    }

    void loadAndSaveSettingsButtons()
    {
        buildWithDefaults();
        QDir().mkpath(path("copies"));
        // A file's own LastPath wins over where it was loaded from.
        const Keys keys = completeSettings(path("copies"));
        writeSettingsFile(path("loaded.ini"), keys);
        answers->choose(path("loaded.ini"));
        w<QPushButton>("loadSettings")->click();
        QCOMPARE(answers->seen.size(), 1);
        QCOMPARE(answers->seen[0].title, QString("Choose settings file"));
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 10);
        QCOMPARE(w<QSpinBox>("clkHigh")->value(), 3);
        QCOMPARE(w<QSpinBox>("clkHigh")->maximum(), 9);
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("14.03 kB"));
        QCOMPARE(plot()->xAxis->range(), QCPRange(10, 200));
        // Loading sends nothing; the next poll sends the trigger.
        sim::board().trace().clear();
        invoke("statusTimeout");
        QCOMPARE(sim::board().trace().values(5), Words{});
        QCOMPARE(sim::board().trace().values(3).front(), 0x41110004u);

        answers->choose(path("copies/saved.ini"));
        w<QPushButton>("saveSettings")->click();
        QCOMPARE(answers->seen.size(), 2);
        QCOMPARE(answers->seen[1].title, QString("Choose save file name"));
        QVERIFY2(QRegularExpression(QRegularExpression::escape(path("copies")) + "/settings_\\d{6}_\\d{6}\\.txt$")
                     .match(answers->seen[1].proposedFile).hasMatch(),
                 qPrintable(answers->seen[1].proposedFile));
        QStringList wrong = differingKeys(path("copies/saved.ini"), withGeometry(keys, *window));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(keyCount(path("copies/saved.ini")), 28);

        // Cancelled dialogs change nothing.
        answers->cancel();
        answers->cancel();
        w<QPushButton>("loadSettings")->click();
        w<QPushButton>("saveSettings")->click();
        QCOMPARE(answers->seen.size(), 4);
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 10);
        QCOMPARE(QDir(path("copies")).entryList(QDir::Files).size(), 1);
    }

    void fileWithoutTabIsHandledAsReset()
    {
        writeSettingsFile(path("settings.txt"), {{"Trigger/Divider", 8}});
        answers->press(QMessageBox::Yes);
        build();
        QCOMPARE(answers->seen.size(), 1);
        QCOMPARE(answers->seen[0].title, QString("Reset settings"));
        QCOMPARE(answers->seen[0].text, QString("Are you sure?"));
        QCOMPARE(answers->seen[0].defaultButton, QMessageBox::No);
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 50);
        window.reset();
        QCOMPARE(keyCount(path("settings.txt")), 28);
    }

    void resetQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps everything") << false;
        QTest::newRow("Yes resets") << true;
    }
    void resetQuestion()
    {
        QFETCH(bool, yes);
        const Keys keys = completeSettings(dir->path());
        buildWithSettings(keys);
        sim::board().trace().clear();
        answers->press(yes ? QMessageBox::Yes : QMessageBox::No);
        w<QPushButton>("resetSettings")->click();
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY2(blocks().empty(), "nothing is sent");

        Keys expected = withGeometry(keys, *window);
        if (yes) {
            const QMap<QString, QVariant> reset = {
                {"Preview/Frequency", 5},  {"Preview/AutoRepeat", false}, {"Preview/FixX", true},
                {"Preview/FixY", false},   {"Preview/Xmin", -0.5},        {"Preview/Xmax", 255.5},
                {"Preview/Ymin", 0.0},     {"Preview/Ymax", 65536.0},
                {"Acquisition/WindowCount", 1}, {"Acquisition/WindowLength", 5000000},
                {"Acquisition/StartDelay", 0}, {"Acquisition/SyncStart", false},
                {"Acquisition/RestartOnTrigger", false}, {"Acquisition/ReadActiveTime", false},
                {"Acquisition/Binary", true}, {"Acquisition/InternalInputDelay", 1},
                {"Acquisition/InternalTriggerDelay", 0}, {"Trigger/Divider", 50},
                {"Trigger/HighTime", 25}, {"Trigger/ExtTrig", false},
            };
            for (auto& k : expected)
                if (reset.contains(k.first))
                    k.second = reset[k.first];
        }
        QFile::remove(path("settings.txt"));
        window.reset();
        QStringList wrong = differingKeys(path("settings.txt"), expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    void firstStartDeclinedShowsTheDefaultDisplay()
    {
        QFile::remove(path("settings.txt"));
        answers->press(QMessageBox::No);
        build();
        QCOMPARE(answers->seen.size(), 1);
        QCOMPARE(plot()->xAxis->range().lower, -0.5);
        QCOMPARE(plot()->xAxis->range().upper, 255.5);
        QCOMPARE(plot()->yAxis->range().lower, 0.0);
        QCOMPARE(plot()->yAxis->range().upper, 65536.0);
    }

    void restoredStateIsBoundedAndExact_data()
    {
        QTest::addColumn<Keys>("changes");
        QTest::addColumn<bool>("load");  // else: read at start
        QTest::addColumn<Keys>("expected");  // widgets and "x"/"y" as lower, upper
        QTest::newRow("axis limits hold at start")
            << Keys{{"Preview/Xmin", -20.0}, {"Preview/Xmax", 900.0},
                    {"Preview/Ymin", -3.0}, {"Preview/Ymax", 1e12}}
            << false << Keys{{"x", QPointF(-0.5, 255.5)}, {"y", QPointF(0, 268435455)}};
        QTest::newRow("high time before a longer divider")
            << Keys{{"Trigger/HighTime", 60}, {"Trigger/Divider", 100}} << true
            << Keys{{"clkDiv", 100}, {"clkHigh", 60}};
        QTest::newRow("high time no divider allows")
            << Keys{{"Trigger/Divider", 10}, {"Trigger/HighTime", 30}} << true
            << Keys{{"clkDiv", 10}, {"clkHigh", 9}};
        // Read at full width, then limited to the control's range: nothing
        // wraps to a small value first.
        QTest::newRow("numbers beyond 32 bits give the maximum")
            << Keys{{"Acquisition/WindowLength", "3000000000"}, {"Acquisition/WindowCount", "4294967297"},
                    {"Acquisition/StartDelay", "99999999999999999999"}} << true
            << Keys{{"intTime", 268435456}, {"intCycles", 268435456}, {"intDelay", 268435455}};
        QTest::newRow("numbers below 32 bits give the minimum")
            << Keys{{"Acquisition/WindowLength", "-2147483649"}, {"Acquisition/InternalInputDelay", "-4294967295"}}
            << false << Keys{{"intTime", 1}, {"acqInputDelay", 0}};
        // A divider that does not read as one keeps the one before (10 in
        // the complete settings), never 1.
        QTest::newRow("text divider keeps the one before")
            << Keys{{"Trigger/Divider", "fast"}} << true << Keys{{"clkDiv", 10}};
        QTest::newRow("divider 2^32 keeps the one before")
            << Keys{{"Trigger/Divider", "4294967296"}} << true << Keys{{"clkDiv", 10}};
        QTest::newRow("negative divider at start keeps the form's")
            << Keys{{"Trigger/Divider", "-7"}} << false << Keys{{"clkDiv", 2}};
    }
    void restoredStateIsBoundedAndExact()
    {
        QFETCH(Keys, changes);
        QFETCH(bool, load);
        QFETCH(Keys, expected);
        const Keys keys = withKeys(completeSettings(dir->path()), changes);
        if (load) {
            // From a state whose divider allows no more than a high time of 3.
            buildWithSettings(completeSettings(dir->path()));
            writeSettingsFile(path("load.ini"), keys);
            answers->choose(path("load.ini"));
            w<QPushButton>("loadSettings")->click();
        } else {
            buildWithSettings(keys);
        }
        for (const auto& e : expected) {
            if (e.first == "x" || e.first == "y") {
                const QCPRange r = e.first == "x" ? plot()->xAxis->range() : plot()->yAxis->range();
                QCOMPARE(QPointF(r.lower, r.upper), e.second.toPointF());
            } else {
                QCOMPARE(w<QSpinBox>(e.first)->value(), e.second.toInt());
            }
        }
    }

    void geometryIsBoundedToTheScreen()
    {
        Keys keys = completeSettings(dir->path());
        for (auto& k : keys) {
            if (k.first == "MainWindow/Size")
                k.second = QSize(33000, 33000);
            if (k.first == "MainWindow/Pos")
                k.second = QPoint(-99999, -99999);
        }
        buildWithSettings(keys);
        QVERIFY2(placementProblems(*window).isEmpty(), qPrintable(placementProblems(*window).join("; ")));
    }

    void lastPathAsUtf8AndEmpty()
    {
        // A UTF-8 path typed into the file by hand comes back as typed.
        const QString folder = path(QStringLiteral("Mess\u00e9_\u6e2c\u5b9a"));
        QVERIFY(QDir().mkpath(folder));
        writeSettingsFile(path("settings.txt"), completeSettings(QString()));
        {
            QFile f(path("settings.txt"));
            QVERIFY(f.open(QIODevice::Append));
            f.write("\n[MainWindow]\nLastPath=" + folder.toUtf8() + "\n");
        }
        build();
        answers->cancel();
        w<QPushButton>("saveSettings")->click();
        QVERIFY2(answers->seen.last().proposedFile.startsWith(folder + "/settings_"),
                 qPrintable(answers->seen.last().proposedFile));
        window.reset();
        QCOMPARE(SettingsFile(path("settings.txt")).value("MainWindow/LastPath").toString(), folder);

        // No last path: proposals and automatic names lie in the working directory.
        buildWithSettings(completeSettings(QString()));
        answers->cancel();
        w<QPushButton>("saveSettings")->click();
        w<QCheckBox>("checkAutoUpdate")->setChecked(false);
        w<QPushButton>("startPreviewButton")->click();   // one frame to save
        answers->cancel();
        w<QPushButton>("savePreviewButton")->click();
        for (int i : {1, 2})
            QCOMPARE(QFileInfo(answers->seen.at(i).proposedFile).path(), QDir::currentPath());
        // A run series of one run saves its file there too.
        w<QSpinBox>("repeatCount")->setValue(1);
        w<QSpinBox>("intCycles")->setValue(1);
        w<QPushButton>("intRunButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w<QPushButton>("intSaveButton")->isEnabled(), 10000);
        QCOMPARE(QDir::current().entryList({"int_*.txt"}, QDir::Files).size(), 1);
    }

    void tabKeysWrapAround()
    {
        buildWithDefaults();
        auto* tabs = w<QTabWidget>("tabWidget");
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
        QTimer::singleShot(0, window.get(), [this] { QMetaObject::invokeMethod(window.get(), "on_escape"); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

int main(int argc, char* argv[])
{
    // As the program does: the form-fit check runs at the desktop scales.
    enableDesktopScaling();
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TESSIVA2_WINDOW_TEST_CHILD"))
        return runNoDeviceChild();
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
