// Batch mode: one acquisition started from the command line, stored in the
// results file, then the end of the process.
#include "mainwindow.h"

#include <iostream>

#include "acquisitionfile.h"
#include "filewriter.h"
#include "processend.h"
#include "ui_mainwindow.h"

namespace {

// The one line of a results file that could not be written; the cause comes
// from the system ("No space left on device").
void reportResultsNotWritten(const QString &resultsFile, const QString &cause)
{
    std::cerr << "Error writing results file: " << resultsFile.toStdString() << ": "
              << cause.toStdString() << std::endl;
}

} // namespace

// A batch run goes on only while every operation since the link's open
// ended in step: after one that failed (the firmware timestamp or the
// clock status read short, a setting the board did not take, input left
// over or dropped) the run has no result a script may rely on, and it ends
// before anything more is sent.
void MainWindow::endBatchIfExchangeFailed(const QString &resultsFile)
{
    if (!batchMode || failedOperations == 0)
        return;
    std::cerr << acquisition::batchExchangeLine(lastOperationCause, resultsFile.toStdString())
              << std::endl;
    endProcess(1);
}

void MainWindow::runBatch(const QString &resultsFile)
{
    // The settings, the rotations and the clock source went out since the
    // connection was checked.
    endBatchIfExchangeFailed(resultsFile);
    // Data taken without the correction or the shifts the settings ask for
    // would be of another shape than the script expects, yet look like
    // data: no run then.
    if (!sideFilesRefused.isEmpty()) {
        for (const QString &line : sideFilesRefused)
            std::cerr << "Error: " << line.toStdString() << " \"" << resultsFile.toStdString()
                      << "\" was not written." << std::endl;
        endProcess(1);
    }
    // The acquisition is one operation with its own settings: its outcome
    // is the run's whole outcome.
    const acquisition::RunOutcome run = runAcquisition();
    // A script that called us relies on the exit status and on the file: a
    // run that did not complete writes none, and an older file of that name
    // is left as it was.
    if (!acquisition::complete(run)) {
        std::cerr << acquisition::incompleteRunLine(run, resultsFile.toStdString()) << std::endl;
        endProcess(1);
    }
    const QString cause = writeAcquisition(resultsFile, ui->checkBinary->isChecked());
    if (!cause.isEmpty())
        reportResultsNotWritten(resultsFile, cause);
    endProcess(cause.isEmpty() ? 0 : 1);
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
    reportResultsNotWritten(resultsFile, cause);
    endProcess(1);
}
