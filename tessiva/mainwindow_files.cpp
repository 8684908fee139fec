// Where a file that could not be written (or read) is reported: the window
// never drops one silently.
#include "mainwindow.h"

#include <iostream>

#include <QMessageBox>
#include <QPlainTextEdit>

#include "ui_mainwindow.h"

bool MainWindow::reportFileProblem(const QString &problem, FileReport where)
{
    if (problem.isEmpty())
        return true;
    // A batch run has nobody to close a box: its problems go to the log.
    if (where == FileReport::WarningBox && !batchMode) {
        QMessageBox::warning(this, QStringLiteral("Save failed"), problem);
        return false;
    }
    const QString line = QStringLiteral("Error: ") + problem;
    ui->USBlist->appendPlainText(line);
    std::cerr << line.toStdString() << std::endl;
    return false;
}
