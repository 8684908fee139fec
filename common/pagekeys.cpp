/*
 * Steps the tab widget's page forward or back, wrapping at both ends, and ends the event loop with
 * status 0.
 */
#include "pagekeys.h"

#include <QCoreApplication>
#include <QTabWidget>

void showNextPage(QTabWidget *pages)
{
    const int count = pages->count();
    pages->setCurrentIndex((pages->currentIndex() + 1) % count);
}

void showPreviousPage(QTabWidget *pages)
{
    const int count = pages->count();
    // Adding count before subtracting one keeps the sum non-negative: on page 0 of 4, (0 + 4 - 1)
    // % 4 gives 3, the last page.
    pages->setCurrentIndex((pages->currentIndex() + count - 1) % count);
}

void quitEventLoop()
{
    QCoreApplication::exit(0);
}
