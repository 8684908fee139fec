// The frame the X window manager will put around a window, asked of it
// before the window is first shown (_NET_REQUEST_FRAME_EXTENTS), so that a
// window that needs the whole screen is sized with its frame from its first
// frame on instead of being shown too large and shrunk once framed.
#pragma once

#include <QMargins>

class QWidget;

namespace windowgeometry {

// The frame in the window's own (scaled) pixels; null where it cannot be
// known: not on X, no window manager that answers such requests, or no
// answer within a short wait. Creates the window's native window.
QMargins requestedFrame(QWidget *window);

// The frame the window manager says the shown window has now
// (_NET_FRAME_EXTENTS), in its scaled pixels; null where it says none.
// While a window manager is still putting its frame together (fluxbox on a
// loaded machine), the frame Qt measures can be part of it only.
QMargins announcedFrame(QWidget *window);

}  // namespace windowgeometry
