// Finds what a window's form cuts off. Forms place most of their widgets at
// fixed sizes, so a caption that fits one font is cut at another, and a box
// sized for one window height runs out of a shorter one; a screenshot shows
// it, this lists it. Shared by the form tests and screenshot tools of all
// three programs.
#pragma once

#include <QStringList>

class QWidget;

// Shows the window (if it is not shown) and every page of each of its tab
// widgets in turn, so that every layout has placed its widgets, then puts
// the pages back. Lists, one line each, the named widgets that lose a part:
// - a label, check box, radio button or push button whose text, in the
//   widget's own font, is wider or taller than the part of the widget that
//   is left for it and lies inside its parents (word-wrapping labels take
//   more lines instead and are not checked);
// - any other widget that reaches past the inside of its parent (a caption
//   widget may, as long as its text stays inside).
// Hidden widgets, windows and the contents of lists, text boxes and other
// scroll areas are skipped; a page the window's scroll area scrolls is
// checked up to its own edges, as all of it can be brought into view.
QStringList cutOffParts(QWidget &window);

// Empty when the interface is scaled as the desktop asks: the screen's
// scale factor is the desktop's font resolution (QT_FONT_DPI, 96 when not
// set) over 96, and fonts keep 96 dpi in the scaled units (so they are not
// scaled twice); otherwise what differs. A form check at 125 % means
// nothing unless both hold.
QString desktopScaleProblem();
