#include "windowgeometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// A rectangle in 64 bits: a stored position near the end of int plus a
// stored size would overflow a QRect's right edge.
struct Box {
    int64_t left, top, width, height;
    int64_t right() const { return left + width; }  // one past the last column
    int64_t bottom() const { return top + height; }
};

Box boxOf(const QRect &r)
{
    return {r.left(), r.top(), r.width(), r.height()};
}

bool contains(const Box &outer, const Box &inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right() <= outer.right()
           && inner.bottom() <= outer.bottom();
}

int64_t overlap(const Box &a, const Box &b)
{
    const int64_t w = std::min(a.right(), b.right()) - std::max(a.left, b.left);
    const int64_t h = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top);
    // One of the two is always a screen, so both factors are below 2^31.
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles (0 when they meet). Each gap may
// reach 2^33, whose square no 64-bit integer holds: a double orders them.
double distance(const Box &a, const Box &b)
{
    const double dx = double(std::max<int64_t>({0, b.left - a.right(), a.left - b.right()}));
    const double dy = double(std::max<int64_t>({0, b.top - a.bottom(), a.top - b.bottom()}));
    return dx * dx + dy * dy;
}

// The frame's top strip, which the user grabs to move the window.
Box titleBar(QPoint pos, int64_t frameWidth, const QMargins &frame)
{
    const int64_t height = frame.top() > 0 ? frame.top() : windowgeometry::titleBarHeight;
    return {pos.x(), pos.y(), std::max<int64_t>(frameWidth, 1), height};
}

int screenFor(const Box &bar, const QVector<QRect> &screens)
{
    for (int i = 0; i < screens.size(); ++i) {
        if (contains(boxOf(screens[i]), bar))
            return i;
    }
    int target = 0;
    int64_t most = 0;
    for (int i = 0; i < screens.size(); ++i) {
        if (overlap(bar, boxOf(screens[i])) > most) {
            most = overlap(bar, boxOf(screens[i]));
            target = i;
        }
    }
    if (most > 0)
        return target;
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < screens.size(); ++i) {
        if (distance(bar, boxOf(screens[i])) < best) {
            best = distance(bar, boxOf(screens[i]));
            target = i;
        }
    }
    return target;
}

// The coordinate that puts an extent of `length` inside [low, low + room):
// the least move from `value`, or `low` when it is longer than the room
// (then its start, where the title bar is, stays reachable).
int placeInto(int64_t value, int64_t length, int64_t low, int64_t room)
{
    if (length >= room)
        return int(low);
    return int(std::max(low, std::min(value, low + room - length)));
}

int64_t horizontal(const QMargins &m)
{
    return int64_t(m.left()) + m.right();
}

int64_t vertical(const QMargins &m)
{
    return int64_t(m.top()) + m.bottom();
}

}  // namespace

namespace windowgeometry {

int targetScreen(QSize size, QPoint pos, const QVector<QRect> &screens, const QMargins &frame)
{
    if (screens.isEmpty())
        return -1;
    const int64_t width = std::max(size.width(), 0) + horizontal(frame);
    return screenFor(titleBar(pos, width, frame), screens);
}

Placement bounded(QSize size, QPoint pos, const QVector<QRect> &screens, QSize minimum, const QMargins &frame)
{
    // A negative stored size is no size: the window takes its minimum.
    const QSize least = minimum.expandedTo(QSize(0, 0));
    const QSize wanted = size.expandedTo(least);
    if (screens.isEmpty())
        return {wanted, pos};

    const QRect &target = screens[targetScreen(wanted, pos, screens, frame)];
    // Bounded by the screen less the frame, but never below what the window takes.
    const QSize room(int(std::max<int64_t>(0, target.width() - horizontal(frame))),
                     int(std::max<int64_t>(0, target.height() - vertical(frame))));
    const QSize placed = wanted.boundedTo(room).expandedTo(least);
    const Box outer{pos.x(), pos.y(), placed.width() + horizontal(frame), placed.height() + vertical(frame)};
    const Box screen = boxOf(target);
    if (contains(screen, outer))
        return {placed, pos};

    // Moved onto the screen by the least distance; along an axis where the
    // window is larger than the screen it starts at the screen's edge.
    const QPoint moved(placeInto(outer.left, outer.width, screen.left, screen.width),
                       placeInto(outer.top, outer.height, screen.top, screen.height));
    return {placed, moved};
}

}  // namespace windowgeometry
