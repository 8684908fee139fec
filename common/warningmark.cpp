/*
 * Shows or clears a warning picture beside a control, as a label's pixmap or a button's icon, both
 * drawn at the one size below.
 */
#include "warningmark.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace {

constexpr int size = 24;

}  // namespace

void showWarningMark(QLabel *label, bool warn)
{
    label->setPixmap(warn ? QIcon(QStringLiteral(":/warning.svg")).pixmap(size, size) : QPixmap());
}

void showWarningMark(QAbstractButton *button, bool warn)
{
    // The icon is built from a single pixmap already drawn at that size.
    button->setIcon(warn ? QIcon(QIcon(QStringLiteral(":/warning.svg")).pixmap(size, size))
                         : QIcon());
    button->setIconSize(QSize(size, size));
}
