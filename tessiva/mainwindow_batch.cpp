// Batch mode: one acquisition started from the command line, stored in the
// results file, then the end of the process.
#include "mainwindow.h"

#include <iostream>

#include <QFile>

#include "acquisitionfile.h"
#include "processend.h"
#include "ui_mainwindow.h"

void MainWindow::runBatch(const QString &resultsFile)
{
    on_acqRunButton_clicked();
    // A script that called us relies on the exit status: a results file that
    // was not stored is a failure, not a success.
    if (!saveAcquisition(resultsFile, ui->checkBinary->isChecked())) {
        std::cerr << "Error writing results file: " << resultsFile.toStdString() << std::endl;
        endProcess(1);
    }
    endProcess(0);
}

bool MainWindow::saveAcquisition(const QString &fileName, bool binary)
{
    QFile file(fileName);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (!binary)
        mode |= QIODevice::Text;
    if (!file.open(mode))
        return false;
    const bool histogramMode = ui->memoryModeCombo->currentIndex() == 0;
    bool ok = writeAcquisitionFile(file, acquisitionWords, binary, histogramMode);
    ok = file.flush() && ok;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}
