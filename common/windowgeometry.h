// Restoring a window's stored size and position so that it can always be
// reached: a hand-edited or stale file (a screen since unplugged, a size of
// 33000 x 33000) must neither open a window larger than the screen nor put
// its title bar where no mouse can grab it.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

namespace windowgeometry {

// Height of the strip at the top of a window that must lie on a screen for
// the window to be dragged, where the window manager's frame is not known
// (yet): the window's own top, its menu bar.
constexpr int titleBarHeight = 24;

struct Placement {
    QSize size;  // the window's size, without the frame
    QPoint pos;  // the frame's top left corner
};

// Where a window stored as (size, pos) goes, given the available geometry
// of each screen (the primary first), the least size the window takes (a
// smaller or negative stored size gives that one) and the frame the window
// manager puts around it (none where it is not known). The screen is the
// one the title bar (the frame's top, the frame's width) lies on wholly,
// else the one most of it lies on, else the nearest. The size is bounded by
// that screen less the frame, never below the least size. A window that
// lies wholly on that screen, frame included, keeps its position, so
// nothing drifts from run to run; any other is moved onto it by the least
// distance, and along an axis where it is larger than the screen it starts
// at the screen's edge (its title bar on the screen). Stored values of any
// size are taken: the arithmetic is done in 64 bits. Without screens only
// the least size applies.
Placement bounded(QSize size, QPoint pos, const QVector<QRect> &screens, QSize minimum = QSize(0, 0),
                  const QMargins &frame = QMargins());

// The screen bounded() places a window on: the index into screens, or -1
// without screens.
int targetScreen(QSize size, QPoint pos, const QVector<QRect> &screens, const QMargins &frame = QMargins());

// Resizes and moves the window as bounded() says, with the available
// geometry of the application's screens and the size the window really
// takes, and keeps it reachable once it is shown (windowplacer.h).
void restore(QWidget *window, QSize size, QPoint pos);

}  // namespace windowgeometry
