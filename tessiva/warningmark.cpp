/*
 * Shows the warning icon at 24 by 24 pixels, or clears the label.
 */
#include "warningmark.h"

#include <QIcon>
#include <QLabel>

void showWarningMark(QLabel *label, bool warn)
{
    const QIcon icon = warn ? QIcon(QStringLiteral(":/warning.svg")) : QIcon();
    label->setPixmap(icon.pixmap(24, 24));
}
