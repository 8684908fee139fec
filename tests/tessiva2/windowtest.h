// What Tessiva2's window tests share: the settings files and run files
// they read and write, the plot and warning readers, and the fixture that
// builds the window on a fresh simulated board in a working directory of
// its own.
#pragma once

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
#include "operationscope.h"
#include "sensorcontrol.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "streamcapture.h"
#include "unit_windows.h"
#include "windowplacement.h"

using Words = std::vector<uint32_t>;

constexpr uint32_t kSeed = 1;

template <class T>
inline T* widget(QWidget& window, const QString& name)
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
inline Keys completeSettings(const QString& lastPath)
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
inline QStringList differingKeys(const QString& fileName, const Keys& expected)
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

inline int keyCount(const QString& fileName)
{
    return QSettings(fileName, QSettings::IniFormat).allKeys().size();
}

inline QVector<double> barValues(QCustomPlot* plot)
{
    QVector<double> values;
    if (auto* bars = qobject_cast<QCPBars*>(plot->plottable(0)))
        for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
            values << it->value;
    return values;
}

// Per-pixel sums of a run, computed here from the run's layout.
inline QVector<double> pixelSums(const Words& run, bool activeTime)
{
    QVector<double> sums(256, 0);
    const size_t per = activeTime ? 513 : 257;
    const size_t windows = (run.size() - 1) / per;
    for (size_t w = 0; w < windows; ++w)
        for (size_t i = 0; i < 256; ++i)
            sums[int(i)] += run[w * per + 1 + i];
    return sums;
}

inline Words readBinary(const QString& fileName)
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

inline Words readText(const QString& fileName)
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

inline bool showsWarning(QLabel* label)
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

inline sim::CountingWindowsUnit* windowsUnit()
{
    return dynamic_cast<sim::CountingWindowsUnit*>(sim::board().unit(5));
}

// For checks that something does not happen: lets every event the window
// has queued by now, and every timer of its that falls due within `ms`, run
// first. A marker timer armed now fires after them (posted events go before
// timers, and timers fire in the order they fall due), so a slow machine
// makes the wait longer, never shorter than the work it waits for.
inline void letDueWorkRun(int ms)
{
    bool fired = false;
    QTimer::singleShot(ms, [&fired] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, ms + 10000);
}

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
        // The window and its sensor are gone: the check covers their whole
        // life, the end included.
        scope.verifyNoneOutside();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::ostringstream log;
    std::unique_ptr<SensorControl> sensor;
    std::unique_ptr<ModalAnswerer> answers;
    std::unique_ptr<MainWindow> window;
    OperationScopeCheck scope;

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
