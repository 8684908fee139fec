/*
 * Shows or clears the 24 x 24 warning picture on a label.
 */
#include "warningmark.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

void showWarningMark(QLabel* label, bool warn)
{
    constexpr int kSize = 24;
    if (warn) {
        label->setPixmap(QIcon(":/warning.svg").pixmap(kSize, kSize));
    } else {
        // The blank picture keeps the same 24 x 24 size.
        QPixmap empty(kSize, kSize);
        empty.fill(Qt::transparent);
        label->setPixmap(empty);
    }
}
