// How a restored window lies on the screen the tests run on. The offscreen
// platform's screen (800 x 600) is smaller than the windows' least sizes,
// so a stored geometry cannot come back as stored there: what must hold is
// what a user needs to reach the window.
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

// The least size the window takes once shown: its own minimum, and its
// layout's.
inline QSize leastWindowSize(const QWidget &window)
{
    QSize least = window.minimumSize();
    if (window.layout())
        least = least.expandedTo(window.minimumSizeHint());
    return least;
}

// Empty when the window is at least its least size and either its title bar
// (its width, 24 pixels high) lies wholly on the primary screen or, larger
// than the screen, it starts at the screen's top left corner; else what is
// wrong.
inline QStringList placementProblems(const QWidget &window)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize least = leastWindowSize(window);
    const QString geometry = QStringLiteral("%1x%2 at %3,%4")
                                 .arg(window.width()).arg(window.height())
                                 .arg(window.x()).arg(window.y());
    QStringList problems;
    if (window.width() < least.width() || window.height() < least.height())
        problems << QStringLiteral("%1 is below the least size %2x%3")
                        .arg(geometry).arg(least.width()).arg(least.height());
    const QRect titleBar(window.pos(), QSize(std::max(window.width(), 1), 24));
    const bool larger = window.width() > screen.width() || window.height() > screen.height();
    if (larger) {
        if ((window.width() > screen.width() && window.x() != screen.left())
            || (window.height() > screen.height() && window.y() != screen.top()))
            problems << geometry + QStringLiteral(": larger than the screen, not at its top left");
    } else if (!screen.contains(titleBar)) {
        problems << geometry + QStringLiteral(": title bar not wholly on the screen");
    }
    return problems;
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
