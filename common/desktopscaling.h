// The desktop's scale factor for the whole interface. The forms place their
// widgets at fixed sizes; at a desktop scale of 125 % or 150 % (Windows'
// display scale, X11's Xft.dpi of 120 or 144) only the fonts would grow and
// every caption would be cut. With Qt's high-DPI scaling the geometry grows
// with them, and the pass-through rounding keeps 1.25 and 1.5 instead of
// rounding them to 1 or 2; fonts then keep their 96-dpi size in the scaled
// units, so they are not scaled twice.
#pragma once

// Call before the application object exists (Qt reads both settings when
// it is created). Also keeps the size hints of every window valid at such
// a scale (desktopscaling.cpp: fluxbox would open them 65535 pixels wide).
void enableDesktopScaling();
