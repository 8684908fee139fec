// Batch mode: one acquisition started from the command line, stored in the
// results file, then the end of the process.
#include "mainwindow.h"

#include <iostream>

#include "acquisitionfile.h"
#include "filewriter.h"
#include "processend.h"
#include "ui_mainwindow.h"

void MainWindow::runBatch(const QString &resultsFile)
{
    const acquisition::RunOutcome run = runAcquisition();
    // A script that called us relies on the exit status: a results file
    // that does not hold the whole acquisition is a failure, not a success.
    const std::string incomplete =
        acquisition::incompleteRunLine(run, resultsFile.toStdString());
    if (!acquisition::holdsData(run)) {
        std::cerr << incomplete << std::endl;
        endProcess(1);
    }
    // The cause comes from the system ("No space left on device"); an older
    // file of that name is then left as it was.
    const QString cause = writeAcquisition(resultsFile, ui->checkBinary->isChecked());
    if (!cause.isEmpty())
        std::cerr << "Error writing results file: " << resultsFile.toStdString() << ": "
                  << cause.toStdString() << std::endl;
    else if (!incomplete.empty())
        std::cerr << incomplete << std::endl;
    endProcess(cause.isEmpty() && incomplete.empty() ? 0 : 1);
}

QString MainWindow::saveAcquisition(const QString &fileName, bool binary)
{
    const QString cause = writeAcquisition(fileName, binary);
    return cause.isEmpty() ? cause : notWrittenLine(fileName, cause);
}

QString MainWindow::writeAcquisition(const QString &fileName, bool binary)
{
    const bool histogramMode = ui->memoryModeCombo->currentIndex() == 0;
    return writeFileCause(fileName, !binary, [&](QIODevice &file) {
        return writeAcquisitionFile(file, acquisitionWords, binary, histogramMode);
    });
}

void MainWindow::refuseUnwritableResults(const QString &resultsFile)
{
    const QString cause = writeTargetCause(resultsFile);
    if (cause.isEmpty())
        return;
    std::cerr << "Error writing results file: " << resultsFile.toStdString() << ": "
              << cause.toStdString() << std::endl;
    endProcess(1);
}
