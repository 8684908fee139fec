// Where a file that could not be written (or read) is reported: the window
// never drops one silently. And the one way the Load buttons of the
// correction and of the shifts open the file the user picks.
#include "mainwindow.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "pathcheck.h"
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

bool MainWindow::openChosenFile(std::ifstream &in, QString &fileName, const char *notFoundLine)
{
    fileName = QFileDialog::getOpenFileName(this, QStringLiteral("Choose load file name"), lastPath);
    if (fileName.isEmpty())
        return false;
    // A pipe or a device would hold the window until another process writes.
    if (!reportFileProblem(specialFileProblem(fileName), FileReport::Log))
        return false;
    // The name reaches the stream as a path, never as a narrow string, so
    // that names outside the local code page open on every platform.
    in.open(std::filesystem::path(fileName.toStdU16String()));
    if (!in) {
        std::cerr << notFoundLine << std::endl;
        return false;
    }
    return true;
}
