// Small helpers every Tessiva window test uses: settings files, widget
// lookup by object name, and silencing the window's own timers.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QList>
#include <QMainWindow>
#include <QMetaType>
#include <QPair>
#include <QSettings>
#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <QVariant>

#include "settingskeys.h"

// Saved state whose values agree with one another: 80 MHz reference, a
// histogram of 700 bins in one segment, no correction, no rotation.
inline Keys baseSettings()
{
    return {
        {"MainWindow/Tab", 3},
        {"Preview/Frequency", 5},
        {"Preview/FixX", true},
        {"Preview/FixY", false},
        {"Intensity/Cycles", 1},
        {"Intensity/Delay", 7},
        {"Intensity/Length", 5000000},
        {"Acquisition/Cycles", 1},
        {"Acquisition/Sync", false},
        {"Acquisition/SyncSig", 0},
        {"Acquisition/Delay", 0},
        {"Acquisition/Length", 500000},
        {"Acquisition/SwitchMux", true},
        {"Acquisition/Mux", 0},
        {"Acquisition/SwitchMem", true},
        {"Acquisition/Read", true},
        {"Clocking/IntRef", 6},
        {"Clocking/UseExt", false},
        {"Clocking/Divider", 50},
        {"Clocking/HighTime", 25},
        {"Clocking/TrigSrc", true},
        {"Histogram/RefSignal", 0},
        {"Histogram/CodeOffset", 0},
        {"Histogram/Compress", false},
        {"Histogram/MemMode", 0},
        {"Histogram/MemCount", 700},
        {"Processing/PerPixel", false},
        {"Processing/Segments", 1},
        {"Processing/Bins", 480},
        {"Processing/RotPos", 0},
        {"Processing/Reset", true},
        {"Processing/RotReset", true},
        {"Network/Port", 1024},
    };
}

// The window's widget of that object name; a missing one ends the test run,
// since every later check would be meaningless.
template <class T>
T *widget(QWidget &window, const QString &name)
{
    T *w = window.findChild<T *>(name);
    if (!w)
        qFatal("no widget %s in the window", qPrintable(name));
    return w;
}

// The value a settings key restores into its widget: spin box value, check
// box state or combo box index.
inline QVariant widgetValue(QWidget &window, const QString &name)
{
    QWidget *w = window.findChild<QWidget *>(name);
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return spin->value();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->isChecked();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentIndex();
    return QVariant();
}

// Stops the window's own timers, so that no status poll runs while a test
// waits in a file dialog and adds its blocks and answers to the trace.
inline void stopTimers(QMainWindow &window)
{
    for (QTimer *t : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        t->stop();
}
