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

// Qt's rounding of scaled values: half up, for either sign.
int roundHalfUp(qreal v)
{
    return qRound(v);
}

}  // namespace

namespace windowgeometry {

QMargins scaledMargins(const QMargins &real, const DevicePixels &pixels)
{
    const qreal r = pixels.ratio;
    return QMargins(roundHalfUp(real.left() / r), roundHalfUp(real.top() / r), roundHalfUp(real.right() / r),
                    roundHalfUp(real.bottom() / r));
}

QRect realFrameRect(const Placement &p, const QMargins &real, const DevicePixels &pixels)
{
    const qreal r = pixels.ratio;
    const QMargins scaled = scaledMargins(real, pixels);
    const QPoint inside = p.pos + QPoint(scaled.left(), scaled.top()) - pixels.origin;
    const QPoint realInside(roundHalfUp(inside.x() * r) + pixels.origin.x(),
                            roundHalfUp(inside.y() * r) + pixels.origin.y());
    const QSize realSize(roundHalfUp(p.size.width() * r), roundHalfUp(p.size.height() * r));
    return QRect(realInside, realSize).adjusted(-real.left(), -real.top(), real.right(), real.bottom());
}

Placement withinRealPixels(Placement p, QSize least, const QMargins &real, const QRect &area,
                           const DevicePixels &pixels)
{
    const auto frame = [&](const Placement &q) { return realFrameRect(q, real, pixels); };
    // Rounding puts the frame at most a pixel or two off: a few steps
    // settle it, and the bound ends the search for a window that cannot fit.
    for (int step = 0; step < 8; ++step) {
        const QRect f = frame(p);
        Placement next = p;
        if (f.width() > area.width() && p.size.width() > least.width()) {
            next.size.rwidth() -= 1;
        } else if (f.height() > area.height() && p.size.height() > least.height()) {
            next.size.rheight() -= 1;
        } else if (f.left() < area.left()) {
            next.pos.rx() += 1;
        } else if (f.top() < area.top()) {
            next.pos.ry() += 1;
        } else if (f.right() > area.right() && f.width() <= area.width()) {
            // Moved left where that keeps its left edge in; else, where the
            // scaled steps skip the one place that fits, a pixel narrower.
            next.pos.rx() -= 1;
            if (frame(next).left() < area.left()) {
                next = p;
                if (p.size.width() <= least.width())
                    break;
                next.size.rwidth() -= 1;
            }
        } else if (f.bottom() > area.bottom() && f.height() <= area.height()) {
            next.pos.ry() -= 1;
            if (frame(next).top() < area.top()) {
                next = p;
                if (p.size.height() <= least.height())
                    break;
                next.size.rheight() -= 1;
            }
        } else {
            break;
        }
        p = next;
    }
    return p;
}

QSize onResizeSteps(QSize size, QSize least, const DevicePixels &pixels)
{
    const int step = std::max(1, roundHalfUp(pixels.ratio));
    const auto onStep = [&](int length) { return roundHalfUp(length * pixels.ratio) % step == 0; };
    const auto fit = [&](int length, int lowest) {
        // A step is at most a few scaled pixels long.
        for (int shorter = length; shorter >= std::max(lowest, length - 8); --shorter) {
            if (onStep(shorter))
                return shorter;
        }
        // Never larger: the size asked for is bounded by the screen.
        return length;
    };
    if (size.width() <= 0 || size.height() <= 0)
        return size;
    return QSize(fit(size.width(), least.width()), fit(size.height(), least.height()));
}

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
