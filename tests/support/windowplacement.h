// How a restored window lies on the screen the tests run on. The offscreen
// platform's screen (800 x 600) is smaller than the windows' forms, so a
// stored geometry cannot come back as stored there: what must hold is what
// a user needs to reach the window.
#pragma once

#include <QGuiApplication>
#include <QLayout>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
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

// The numbers an X tool prints after `label` (e.g. "Width:" or "= ").
inline QList<qint64> numbersAfter(const QString &text, const QString &label)
{
    QList<qint64> numbers;
    const int at = text.indexOf(label);
    if (at < 0)
        return numbers;
    const QString line = text.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0);
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("-?\\d+")).globalMatch(line);
    while (it.hasNext())
        numbers << it.next().captured().toLongLong();
    return numbers;
}

inline QString xOutput(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Empty when the frame as the X server has it, in the screen's real
// pixels, lies wholly in the work area; else what is wrong. At a scale of
// 125 % or 150 % the window's geometry in Qt's scaled pixels is rounded and
// can look inside while the frame lies a pixel beyond the screen's edge.
// Checked only on X with a window manager that tells the frame, and only
// for a window no larger than the work area (else placementProblems says).
inline QStringList realFrameProblems(const QWidget &window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    const QString id = QString::number(window.winId());
    const QString info = xOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    QList<qint64> extents =
        numbersAfter(xOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}),
                     QStringLiteral("= "));
    QList<qint64> area = numbersAfter(
        xOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}), QStringLiteral("= "));
    // A bare X server: no frame, and the whole screen is the work area.
    if (qEnvironmentVariable("WINDOW_MANAGER") == QLatin1String("none")) {
        extents = {0, 0, 0, 0};
        const QString root = xOutput(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
        const QList<qint64> rw = numbersAfter(root, QStringLiteral("Width:"));
        const QList<qint64> rh = numbersAfter(root, QStringLiteral("Height:"));
        if (!rw.isEmpty() && !rh.isEmpty())
            area = {0, 0, rw[0], rh[0]};
    }
    const QList<qint64> x = numbersAfter(info, QStringLiteral("Absolute upper-left X:"));
    const QList<qint64> y = numbersAfter(info, QStringLiteral("Absolute upper-left Y:"));
    const QList<qint64> w = numbersAfter(info, QStringLiteral("Width:"));
    const QList<qint64> h = numbersAfter(info, QStringLiteral("Height:"));
    if (extents.size() < 4 || area.size() < 4 || x.isEmpty() || y.isEmpty() || w.isEmpty() || h.isEmpty())
        return {};
    const qint64 left = x[0] - extents[0], top = y[0] - extents[2];
    const qint64 right = x[0] + w[0] + extents[1], bottom = y[0] + h[0] + extents[3];
    const QString where = QStringLiteral("real frame %1,%2 to %3,%4 (work area %5,%6 %7x%8)")
                              .arg(left).arg(top).arg(right).arg(bottom)
                              .arg(area[0]).arg(area[1]).arg(area[2]).arg(area[3]);
    if (right - left > area[2] || bottom - top > area[3])
        return {};
    if (left < area[0] || top < area[1] || right > area[0] + area[2] || bottom > area[1] + area[3])
        return {where + QStringLiteral(": not wholly in the work area")};
    return {};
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
