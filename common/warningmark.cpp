#include "warningmark.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

void showWarningMark(QLabel *label, bool warn)
{
    constexpr int size = 24;
    label->setPixmap(warn ? QIcon(QStringLiteral(":/warning.svg")).pixmap(size, size) : QPixmap());
}
