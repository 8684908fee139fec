// Acquisition runs: single runs, repeated series and their run data files.
#include "mainwindow.h"

#include <QDir>
#include <QMessageBox>
#include <QStatusBar>

#include "filenames.h"
#include "linkoperation.h"
#include "previewmath.h"
#include "runfile.h"
#include "savedialog.h"
#include "sensorcontrol.h"
#include "ui_mainwindow.h"

namespace {

QString runExtension(bool binary)
{
    return binary ? "dat" : "txt";
}

}  // namespace

void MainWindow::on_intRunButton_clicked()
{
    switchRuns(true);
}

void MainWindow::switchRuns(bool byHand)
{
    runsLeft = ui->repeatCount->value();
    if (ui->checkRepeat->isChecked() && !running) {
        running = true;
        ui->intRunButton->setChecked(true);
    } else {
        // Also ends a series (or a preview) under way.
        running = false;
        ui->intRunButton->setChecked(false);
    }
    // The settings and the run are one operation: a run after settings the
    // board did not take whole would be another run than the form shows.
    LinkOperation op(*sensor);
    applySettings(op);
    takeRun(op, byHand && !running);
}

void MainWindow::intRun()
{
    LinkOperation op(*sensor);
    takeRun(op, false);
}

void MainWindow::takeRun(LinkOperation& op, bool singleByHand)
{
    runData.clear();
    RunResult result = sensor->acquire(
        op, runData, runTimeoutMs(ui->acqTimeout->value(), ui->intCycles->value(), ui->intTime->value(),
                                  ui->intDelay->value()));
    // Ended before anything is kept: input left over after the run's words
    // puts them out of step too.
    result.endOperation(op);
    showLinkState(op);
    if (!result.complete()) {
        // Zeros where words are missing, or words that may be another
        // request's, are no data: nothing to save, and a series must not go
        // on producing them.
        runData.clear();
        ui->intSaveButton->setEnabled(false);
        const QString problem = runProblemText(result, SensorControl::maxWordsPerRun);
        reportProblem(problem);
        if (singleByHand)
            QMessageBox::warning(this, "Run failed", problem);
        if (running)
            stopSeries();
        return;
    }
    statusBar()->clearMessage();
    if (!running) {
        ui->intSaveButton->setEnabled(true);
        return;
    }

    const bool binary = ui->checkIntBinary->isChecked();
    const QString name = unusedFileName(
        timeStampedName(lastPath, "int", runExtension(binary)));
    const QString cause = saveRunFile(name);
    if (!cause.isEmpty()) {
        reportProblem("Could not write " + QDir::toNativeSeparators(name) + ": " + cause
                      + "; the run series stopped.");
        stopSeries();
        // The run itself is whole: Save can still put it elsewhere.
        ui->intSaveButton->setEnabled(true);
        return;
    }

    if (runsLeft != 0) {
        --runsLeft;
        if (runsLeft == 0) {
            switchRuns(false);
            return;
        }
    }
    // Queued: clicks, status ticks and repaints are served between runs.
    QMetaObject::invokeMethod(this, "intRun", Qt::QueuedConnection);
}

void MainWindow::stopSeries()
{
    running = false;
    ui->intRunButton->setChecked(false);
}

void MainWindow::on_intSaveButton_clicked()
{
    // Only a complete run is kept for saving.
    if (runData.empty())
        return;
    const QString fileName = chooseSaveFile(this, lastPath, "int", runExtension(ui->checkIntBinary->isChecked()),
                                            "yyMMdd_hhmmss_zzz");
    if (fileName.isEmpty())
        return;
    const QString cause = saveRunFile(fileName);
    if (!cause.isEmpty())
        warnNotWritten(fileName, cause);
}

QString MainWindow::saveRunFile(const QString& fileName)
{
    return writeRunFile(fileName, runData, ui->checkIntBinary->isChecked());
}

void MainWindow::reportProblem(const QString& text)
{
    ui->USBlist->appendPlainText(text);
    statusBar()->showMessage(text);
}

void MainWindow::warnNotWritten(const QString& fileName, const QString& cause)
{
    QMessageBox::warning(this, "Save failed",
                         "Could not write " + QDir::toNativeSeparators(fileName) + ": " + cause + ".");
}
