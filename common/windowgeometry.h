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

// How Qt maps a window's scaled pixels to the screen's real ones: a
// position relative to the screen's origin and a size are multiplied by
// the ratio and rounded half up, and a frame's margins are divided by it
// and rounded the same way.
struct DevicePixels {
    qreal ratio = 1;
    QPoint origin;  // the screen's top left corner, the same in both
};

// The frame margins in scaled pixels that Qt gives a window whose frame is
// `real` in the screen's pixels.
QMargins scaledMargins(const QMargins &real, const DevicePixels &pixels);

// The rectangle, in the screen's real pixels, that the frame of a window
// placed at p (its inside placed by its frame's scaled margins, as the
// placer does) takes, with that frame `real` in real pixels.
QRect realFrameRect(const Placement &p, const QMargins &real, const DevicePixels &pixels);

// At a scale of 125 % or 150 % each scaled size and place is rounded to
// the screen's pixels, so a frame that lies within the screen in scaled
// pixels can end a real pixel beyond its edge. p moved, and where it
// cannot move made smaller (never below `least`), by whole scaled pixels
// until its frame lies wholly in `area` (real pixels); a placement that
// lies in it already comes back unchanged, so nothing drifts. A frame
// larger than the area starts at its top left edge.
Placement withinRealPixels(Placement p, QSize least, const QMargins &real, const QRect &area,
                           const DevicePixels &pixels);

// Qt asks the window manager to size a window in steps of one scaled pixel
// in real ones (two at 150 %), from a base of none, and window managers
// that keep to the steps (fluxbox) make a window of any other real size
// that much smaller as they map it, so that it is first drawn at one size
// and then at another. The largest size no larger than `size` (and no
// smaller than `least`) whose real size lies on those steps; `size` itself
// where none does.
QSize onResizeSteps(QSize size, QSize least, const DevicePixels &pixels);

// Resizes and moves the window as bounded() says, with the available
// geometry of the application's screens and the size the window really
// takes, and keeps it reachable once it is shown (windowplacer.h).
void restore(QWidget *window, QSize size, QPoint pos);

}  // namespace windowgeometry
