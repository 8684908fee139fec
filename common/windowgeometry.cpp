#include "windowgeometry.h"

#include <algorithm>
#include <limits>

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace {

QRect titleBar(QPoint pos, int width)
{
    return QRect(pos, QSize(std::max(width, 1), windowgeometry::titleBarHeight));
}

// Distance between two rectangles along both axes (0 when they meet), in 64
// bits: stored positions may lie far outside any screen.
int64_t distance(const QRect &a, const QRect &b)
{
    const int64_t dx = std::max<int64_t>({0, int64_t(b.left()) - a.right(),
                                          int64_t(a.left()) - b.right()});
    const int64_t dy = std::max<int64_t>({0, int64_t(b.top()) - a.bottom(),
                                          int64_t(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

int64_t overlap(const QRect &a, const QRect &b)
{
    const QRect common = a & b;
    return common.isEmpty() ? 0 : int64_t(common.width()) * common.height();
}

// The screen the title bar lies on wholly, else the one most of it lies on,
// else the one nearest to it.
const QRect &targetScreen(const QRect &bar, const QVector<QRect> &screens)
{
    for (const QRect &s : screens) {
        if (s.contains(bar))
            return s;
    }
    const QRect *target = &screens.first();
    int64_t most = 0;
    for (const QRect &s : screens) {
        if (overlap(bar, s) > most) {
            most = overlap(bar, s);
            target = &s;
        }
    }
    if (most > 0)
        return *target;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const QRect &s : screens) {
        if (distance(bar, s) < best) {
            best = distance(bar, s);
            target = &s;
        }
    }
    return *target;
}

// The coordinate that puts an extent of `length` inside [low, low + room):
// the least move from `value`, or `low` when it is longer than the room
// (then its start, where the title bar is, stays reachable).
int placeInto(int value, int length, int low, int room)
{
    if (length >= room)
        return low;
    return std::max(low, std::min(value, low + room - length));
}

}  // namespace

namespace windowgeometry {

Placement bounded(QSize size, QPoint pos, const QVector<QRect> &screens, QSize minimum)
{
    // A negative stored size is no size: the window takes its minimum.
    const QSize least = minimum.expandedTo(QSize(0, 0));
    const QSize wanted = size.expandedTo(least);
    if (screens.isEmpty())
        return {wanted, pos};

    const QRect &target = targetScreen(titleBar(pos, wanted.width()), screens);
    // Bounded by the screen, but never below what the window takes.
    const QSize placed = wanted.boundedTo(target.size()).expandedTo(least);
    if (target.contains(titleBar(pos, placed.width())))
        return {placed, pos};

    // Moved onto the screen by the least distance; a window larger than the
    // screen starts at its top left corner.
    const QPoint moved(placeInto(pos.x(), placed.width(), target.left(), target.width()),
                       placeInto(pos.y(), placed.height(), target.top(), target.height()));
    return {placed, moved};
}

void restore(QWidget *window, QSize size, QPoint pos)
{
    QVector<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    // The size the window really takes: its layout gives it its minimum
    // when it is shown, however small a size it is given now.
    // Polished first: the style's metrics change the layout's minimum by a
    // pixel or so, which would move a stored position on every run.
    window->ensurePolished();
    QSize minimum = window->minimumSize();
    if (window->layout())
        minimum = minimum.expandedTo(window->minimumSizeHint());
    const Placement p = bounded(size.boundedTo(window->maximumSize()), pos, screens, minimum);
    window->resize(p.size);
    window->move(p.pos);
}

}  // namespace windowgeometry
