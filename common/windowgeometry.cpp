#include "windowgeometry.h"

#include <algorithm>
#include <limits>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace windowgeometry {

namespace {

QRect titleBar(QPoint pos, int width)
{
    return QRect(pos, QSize(std::max(width, 1), titleBarHeight));
}

// The title bar can be grabbed on this screen: all of its height and a
// useful part of its width lie on it.
bool grabbable(const QRect &bar, const QRect &screen)
{
    const QRect common = bar & screen;
    return common.height() == bar.height()
           && common.width() >= std::min(titleBarMinimumWidth, bar.width());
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

int clampInto(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

}  // namespace

Placement bounded(QSize size, QPoint pos, const QVector<QRect> &screens)
{
    if (screens.isEmpty())
        return {size, pos};

    // The screen the title bar lies on, else the one nearest to it.
    const QRect bar = titleBar(pos, size.width());
    const QRect *target = nullptr;
    for (const QRect &s : screens) {
        if (grabbable(bar, s)) {
            target = &s;
            break;
        }
    }
    const bool onScreen = target != nullptr;
    if (!target) {
        int64_t best = std::numeric_limits<int64_t>::max();
        for (const QRect &s : screens) {
            const int64_t d = distance(bar, s);
            if (d < best) {
                best = d;
                target = &s;
            }
        }
    }

    const QSize boundedSize = size.boundedTo(target->size());
    if (onScreen && grabbable(titleBar(pos, boundedSize.width()), *target))
        return {boundedSize, pos};

    const QPoint moved(
        clampInto(pos.x(), target->left(), target->left() + target->width() - boundedSize.width()),
        clampInto(pos.y(), target->top(), target->top() + target->height() - boundedSize.height()));
    return {boundedSize, moved};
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
    const Placement p = bounded(size, pos, screens);
    window->resize(p.size);
    window->move(p.pos);
}

}  // namespace windowgeometry
