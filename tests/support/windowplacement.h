// How a restored window lies on the screen the tests run on. The offscreen
// platform's screen (800 x 600) is smaller than the windows' forms, so a
// stored geometry cannot come back as stored there: what must hold is what
// a user needs to reach the window.
#pragma once

#include <QGuiApplication>
#include <QLayout>
#include <QList>
#include <QPair>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <cstdint>

// The least size the window takes once shown: its own minimum, and its
// layout's.
inline QSize leastWindowSize(const QWidget &window)
{
    QSize least = window.minimumSize();
    if (window.layout())
        least = least.expandedTo(window.minimumSizeHint());
    return least;
}

// Empty when the window is at least its least size and lies on the
// primary screen frame and all (the frame its window manager gives it, none
// without one), along each axis: wholly within the screen, or, larger than
// the screen along that axis, starting at the screen's edge so that its
// title bar can be reached; else what is wrong.
inline QStringList placementProblems(const QWidget &window)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize least = leastWindowSize(window);
    const QRect frame = window.frameGeometry();
    const QString geometry = QStringLiteral("%1x%2 at %3,%4 (frame %5x%6 at %7,%8)")
                                 .arg(window.width()).arg(window.height())
                                 .arg(window.x()).arg(window.y())
                                 .arg(frame.width()).arg(frame.height())
                                 .arg(frame.x()).arg(frame.y());
    QStringList problems;
    // At a scale that is not a whole number the window manager's size in
    // whole device pixels comes back rounded by up to one pixel.
    const qreal ratio = window.devicePixelRatioF();
    const int rounding = ratio != qreal(qRound(ratio)) ? 1 : 0;
    if (window.width() + rounding < least.width() || window.height() + rounding < least.height())
        problems << QStringLiteral("%1 is below the least size %2x%3")
                        .arg(geometry).arg(least.width()).arg(least.height());
    struct Axis {
        const char *name;
        int start, length, screenStart, screenLength;
    };
    const Axis axes[] = {{"x", frame.x(), frame.width(), screen.x(), screen.width()},
                         {"y", frame.y(), frame.height(), screen.y(), screen.height()}};
    for (const Axis &a : axes) {
        // In 64 bits: a misplaced window may lie anywhere.
        const int64_t end = int64_t(a.start) + a.length;
        const int64_t screenEnd = int64_t(a.screenStart) + a.screenLength;
        if (a.length > a.screenLength) {
            if (a.start != a.screenStart)
                problems << geometry + QStringLiteral(": larger than the screen along %1, not at its edge")
                                           .arg(QLatin1String(a.name));
        } else if (a.start < a.screenStart || end > screenEnd) {
            problems << geometry + QStringLiteral(": not wholly on the screen along %1").arg(QLatin1String(a.name));
        }
    }
    return problems;
}

// Empty when the window, frame and all, needs no more than the primary
// screen's available area; else by how much it is larger.
inline QString fitProblem(const QWidget &window)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (frame.width() <= screen.width() && frame.height() <= screen.height())
        return QString();
    return QStringLiteral("frame %1x%2 larger than the available %3x%4")
        .arg(frame.width()).arg(frame.height()).arg(screen.width()).arg(screen.height());
}

// Settings keys with MainWindow/Size and MainWindow/Pos set to the window's
// geometry as it was placed, which a later write must store unchanged.
inline QList<QPair<QString, QVariant>> withGeometry(QList<QPair<QString, QVariant>> keys,
                                                    const QWidget &window)
{
    for (auto &k : keys) {
        if (k.first == QLatin1String("MainWindow/Size"))
            k.second = window.size();
        else if (k.first == QLatin1String("MainWindow/Pos"))
            k.second = window.pos();
    }
    return keys;
}
