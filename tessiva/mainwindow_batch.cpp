// Batch mode: one acquisition started from the command line, stored in the
// results file, then the end of the process.
#include "mainwindow.h"

#include <iostream>

#include "acquisitionfile.h"
#include "fileproblems.h"
#include "processend.h"
#include "ui_mainwindow.h"

void MainWindow::runBatch(const QString &resultsFile)
{
    const acquisition::RunOutcome run = runAcquisition();
    // A script that called us relies on the exit status: a results file
    // that does not hold the whole acquisition is a failure, not a success.
    const std::string incomplete =
        acquisition::incompleteRunLine(run, resultsFile.toStdString());
    if (run.refused) {
        std::cerr << incomplete << std::endl;
        endProcess(1);
    }
    const QString problem = saveAcquisition(resultsFile, ui->checkBinary->isChecked());
    if (!problem.isEmpty())
        std::cerr << "Error writing results file: " << resultsFile.toStdString() << std::endl;
    else if (!incomplete.empty())
        std::cerr << incomplete << std::endl;
    endProcess(problem.isEmpty() && incomplete.empty() ? 0 : 1);
}

QString MainWindow::saveAcquisition(const QString &fileName, bool binary)
{
    const bool histogramMode = ui->memoryModeCombo->currentIndex() == 0;
    return writeWholeFile(fileName, !binary, [&](QIODevice &file) {
        return writeAcquisitionFile(file, acquisitionWords, binary, histogramMode);
    });
}
