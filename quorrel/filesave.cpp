/*
 * Reports a file that could not be written, with one text shown both on the console and in a
 * warning box.
 */
#include "filesave.h"

#include <QMessageBox>

#include <iostream>

void reportUnwritten(QWidget* parent, const QString& path, const QString& cause)
{
    const QString text = path + QStringLiteral(" could not be written: ") + cause + '.';
    // The console gets the text as UTF-8 before the box opens, so the line is printed even while
    // the modal box waits.
    std::cout << text.toUtf8().toStdString() << std::endl;
    QMessageBox::warning(parent, QStringLiteral("Write error"), text);
}
