// Places a main window once, reachable on the screen it opens on, with the
// frame its window manager really gives it. The frame is asked of the
// window manager before the window is shown (where it tells it; else the
// frame of another ordinary window it manages is taken), so that the
// window is drawn at its size from its first frame; once the window is
// framed it is placed once more from the same stored geometry, by the same
// rules (windowgeometry::bounded), checked in the screen's real pixels
// (windowgeometry::withinRealPixels, onResizeSteps). Without a window
// manager it is placed once, without a frame. After that only the user and
// the window manager move and size it.
//
// A window never needs more than the screen's available area: where a main
// window's central widget holds a scroll area (its form inside), the window
// is given what the form takes unscrolled where the screen holds that, and
// the screen less the frame where it does not. The scroll area keeps no
// minimum of its own, so the form scrolls whenever the window is smaller
// than it, however it got that size.
#pragma once

class QWidget;

namespace windowgeometry {

// For a window without stored geometry (a first start): bounds its size to
// the screen now and, once the frame is known, moves it wholly onto the
// screen where the window manager put it partly off it. A window whose
// geometry is restored (windowgeometry::restore) is kept reachable by that.
void keepReachable(QWidget *window);

}  // namespace windowgeometry
