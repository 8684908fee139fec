// The page keys of Tessiva's and Tessiva2's windows: Tab and Shift+Tab step
// through the pages of the tab widget, from the last page on to the first
// and back; Escape ends the event loop with status 0, after which the
// entry function destroys the window (which stores its settings).
#pragma once

class QTabWidget;

void showNextPage(QTabWidget *pages);
void showPreviousPage(QTabWidget *pages);
void quitEventLoop();
