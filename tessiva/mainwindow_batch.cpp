// Batch mode: one acquisition started from the command line, stored in the
// results file, then the end of the process.
#include "mainwindow.h"

#include <iostream>

#include "acquisitionfile.h"
#include "failurecause.h"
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

// The whole batch run is one operation, from the link's open on: the
// board's answers carry no marker, so after an exchange that failed (the
// firmware timestamp or the clock status read short, a setting the board
// did not take) or input dropped between two requests, later answers may be
// earlier requests' and nothing read is data.
void MainWindow::endBatchIfExchangeFailed(const QString &resultsFile)
{
    if (!batchMode || !link.failedSince(UsbLink::OperationMark()))
        return;
    std::cerr << acquisition::batchExchangeLine(failureCause(link), resultsFile.toStdString())
              << std::endl;
    endProcess(1);
}

void MainWindow::runBatch(const QString &resultsFile)
{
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
    acquisition::RunOutcome run = runAcquisition();
    if (link.failedSince(UsbLink::OperationMark()))
        run.inStep = false;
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
