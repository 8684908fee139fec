// Restoring a window's stored size and position so that it can always be
// reached: a hand-edited or stale file (a screen since unplugged, a size of
// 33000 x 33000) must neither open a window larger than the screen nor put
// its title bar where no mouse can grab it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

namespace windowgeometry {

// Height of the strip at the top of the window frame that must stay on a
// screen for the window to be dragged, and the least width of it that must.
constexpr int titleBarHeight = 24;
constexpr int titleBarMinimumWidth = 100;

struct Placement {
    QSize size;  // the window's size, without the frame
    QPoint pos;  // the frame's top left corner
};

// Where a window stored as (size, pos) goes, given the available geometry
// of each screen (the primary first). A stored geometry whose size fits and
// whose title bar lies on a screen comes back unchanged. Otherwise the size
// is bounded by the screen the title bar lies on (or the screen nearest to
// it) and, when the title bar lies on no screen, the window is moved onto
// that screen by the least distance. Without screens nothing changes.
Placement bounded(QSize size, QPoint pos, const QVector<QRect> &screens);

// Resizes and moves the window as bounded() says, with the available
// geometry of the application's screens.
void restore(QWidget *window, QSize size, QPoint pos);

}  // namespace windowgeometry
