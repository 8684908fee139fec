// Keeps a main window reachable on the screen it opens on, with the frame
// its window manager really gives it. The frame is known only once the
// window is shown (the window manager reparents it then), so the window is
// placed twice: before it is shown as if it had no frame, and once more
// when the frame is known, by the same rules (windowgeometry::bounded).
//
// A window never needs more than the screen's available area: where a main
// window's central widget holds a scroll area (its form inside), the least
// size the window takes is bounded by the screen less the frame, and what
// does not fit scrolls. On a screen that holds the form nothing changes.
#pragma once

class QWidget;

namespace windowgeometry {

// For a window without stored geometry (a first start): bounds its size to
// the screen now and, once the frame is known, moves it wholly onto the
// screen where the window manager put it partly off it. A window whose
// geometry is restored (windowgeometry::restore) is kept reachable by that.
void keepReachable(QWidget *window);

}  // namespace windowgeometry
