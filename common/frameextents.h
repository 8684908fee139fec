// The frame the X window manager will put around a window, asked of it
// before the window is first shown (_NET_REQUEST_FRAME_EXTENTS), so that a
// window that needs the whole screen is sized with its frame from its first
// frame on instead of being shown too large and shrunk once framed.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace windowgeometry {

// The frame in the screen's real pixels; null where it cannot be known:
// not on X, no window manager that answers such requests or frames another
// ordinary window already (whose frame a window manager that cannot tell
// ahead, fluxbox, gives this one too), or no answer within a short wait.
// Creates the window's native window.
QMargins requestedFrame(QWidget *window);

// The frame the window manager says the shown window has now
// (_NET_FRAME_EXTENTS), in the screen's real pixels; null where it says
// none. While a window manager is still putting its frame together
// (fluxbox on a loaded machine), the frame Qt measures can be part of it
// only, and Qt rounds it to scaled pixels: this one is exact.
QMargins announcedFrame(QWidget *window);

// Whether the window manager holds the shown window maximized or full
// screen (_NET_WM_STATE): xfwm4 maximizes a window that needs the whole
// work area as it maps it. False where it says nothing or not on X.
bool heldMaximized(QWidget *window);

// Whether a window manager runs on the X display (one holds the root
// window's substructure redirection: twm too, which announces nothing);
// true where that cannot be asked (not on X).
bool windowManagerRunning();

// The part of `screen` (real pixels) the window manager leaves to windows
// (_NET_WORKAREA), within the X screen; `screen` itself where it says
// nothing or not on X.
QRect realWorkArea(const QRect &screen);

}  // namespace windowgeometry
