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

// Height of the strip at the top of the window frame that must lie wholly
// on a screen for the window to be dragged.
constexpr int titleBarHeight = 24;

struct Placement {
    QSize size;  // the window's size, without the frame
    QPoint pos;  // the frame's top left corner
};

// Where a window stored as (size, pos) goes, given the available geometry
// of each screen (the primary first) and the least size the window takes
// (a smaller or negative stored size gives that one). A stored geometry
// whose title bar (the window's width, titleBarHeight high) lies wholly on
// a screen keeps its position, so nothing drifts from run to run. The size
// is bounded by the screen the title bar lies on (or most of it, or the
// screen nearest to it), never below the least size; when the title bar
// does not lie wholly on that screen, the window is moved onto it by the
// least distance, and a window larger than the screen goes to its top left
// corner. Without screens only the least size applies.
Placement bounded(QSize size, QPoint pos, const QVector<QRect> &screens, QSize minimum = QSize(0, 0));

// Resizes and moves the window as bounded() says, with the available
// geometry of the application's screens and the size the window really
// takes (its minimum size, and its layout's).
void restore(QWidget *window, QSize size, QPoint pos);

}  // namespace windowgeometry
