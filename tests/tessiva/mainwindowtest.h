// What the tests of Tessiva's main window share: a complete settings file
// and the keys of a file that differ from it, readers of the widgets, the
// status bar and the timers, and a window built from a settings file.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include <qcustomplot.h>

#include "board.h"
#include "drain.h"
#include "intensitybar.h"
#include "mainwindow.h"
#include "formfit.h"
#include "modalanswerer.h"
#include "streamcapture.h"
#include "desktopscaling.h"
#include "windowplacement.h"
#include "windowtest.h"
#include "windowtestsupport.h"

namespace mainwindowtest {

// A complete settings file whose values differ from both the form's initial
// values and the reset values, and agree with one another (divider and high
// time, window length and preview frequency, segments and length), so that
// nothing in the window has a reason to change them.
inline Keys completeSettings(const QString &lastPath)
{
    return {
        {"MainWindow/Size", QSize(700, 500)},
        {"MainWindow/Pos", QPoint(120, 80)},
        {"MainWindow/Tab", 3},
        {"MainWindow/LastPath", lastPath},
        {"Preview/Persistence", 7},
        {"Preview/Frequency", 3},
        {"Preview/AutoRepeat", true},
        {"Preview/Histogram", 12},
        {"Preview/FollowMouse", true},
        {"Preview/FixX", false},
        {"Preview/FixY", true},
        // A part of the histogram: the start's processing reset shows the
        // whole of it on the way, and the stored range still comes back.
        {"Preview/Xmin", 20.0},
        {"Preview/Xmax", 500.0},
        {"Preview/Ymin", 5.0},
        {"Preview/Ymax", 30000.0},
        {"Preview/Binary", true},
        {"Intensity/Cycles", 9},
        {"Intensity/Delay", 33},
        {"Intensity/Length", 123456},
        {"Intensity/Binary", true},
        {"Acquisition/Cycles", 4},
        {"Acquisition/Sync", true},
        {"Acquisition/SyncSig", 1},
        {"Acquisition/Delay", 77},
        {"Acquisition/Length", 1000000},
        {"Acquisition/SwitchMux", true},
        {"Acquisition/Mux", 2},
        {"Acquisition/SwitchMem", false},
        {"Acquisition/Read", false},
        {"Acquisition/Mask0", quint64(5)},
        {"Acquisition/Mask1", quint64(65)},
        {"Acquisition/Mask2", quint64(0)},
        {"Acquisition/Mask3", quint64(0x8000000000000001ull)},
        {"Clocking/IntRef", 3},
        {"Clocking/UseExt", false},
        {"Clocking/Divider", 10},
        {"Clocking/HighTime", 5},
        {"Clocking/TrigSrc", false},
        {"Histogram/RefSignal", 1},
        {"Histogram/CodeOffset", 42},
        {"Histogram/Compress", true},
        {"Histogram/MemMode", 0},
        {"Histogram/MemCount", 600},
        {"Processing/PerPixel", true},
        {"Processing/Segments", 2},
        {"Processing/Bins", 300},
        {"Processing/RotPos", 150},
        {"Processing/Reset", true},
        {"Processing/RotReset", true},
        {"Network/Port", 4567},
    };
}

// The keys of the file whose stored value differs from the expected one,
// each with both values, compared as the expected value's type.
inline QStringList differingKeys(const QString &fileName, const Keys &expected)
{
    QSettings settings(fileName, QSettings::IniFormat);
    QStringList wrong;
    for (const auto &k : expected) {
        QVariant actual = settings.value(k.first);
        const QString shown = actual.toString();
        if (!actual.isValid() || !actual.convert(k.second.userType()) || actual != k.second)
            wrong << QStringLiteral("%1: %2 instead of %3")
                         .arg(k.first, shown, k.second.toString());
    }
    return wrong;
}

inline QStringList statusBarTexts(QMainWindow &window)
{
    QStringList texts;
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The window's own timers (not those of its widgets).
inline QList<QTimer *> windowTimers(QMainWindow &window)
{
    return window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
}

inline QTimer *statusTimer(QMainWindow &window)
{
    for (QTimer *t : windowTimers(window)) {
        if (t->isActive())
            return t;
    }
    return nullptr;
}

inline std::vector<sim::TraceEntry> vendorRequests()
{
    return sim::board().trace().controls();
}

class MainWindowTest : public TessivaWindowTest {
protected:
    // A window built from a settings file, all questions answered by answerer.
    std::unique_ptr<MainWindow> build(const QString &settingsFile)
    {
        return std::make_unique<MainWindow>(settingsFile, QString());
    }
};

}  // namespace mainwindowtest
