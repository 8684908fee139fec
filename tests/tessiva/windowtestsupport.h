// Small helpers every Tessiva window test uses: settings files, widget
// lookup by object name, and silencing the window's own timers.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QMetaType>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QVariant>

using Keys = QList<QPair<QString, QVariant>>;
Q_DECLARE_METATYPE(Keys)

// Writes exactly these keys (a file left from before is cleared first).
inline void writeSettingsFile(const QString &fileName, const Keys &keys)
{
    QSettings settings(fileName, QSettings::IniFormat);
    settings.clear();
    for (const auto &k : keys)
        settings.setValue(k.first, k.second);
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

// Stops the window's own timers, so that no status poll runs while a test
// waits in a file dialog and adds its blocks and answers to the trace.
inline void stopTimers(QMainWindow &window)
{
    for (QTimer *t : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        t->stop();
}
