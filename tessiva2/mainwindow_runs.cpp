// Acquisition runs: single runs, repeated series and their run data files.
#include "mainwindow.h"

#include <QDateTime>
#include <QFileDialog>

#include "filenames.h"
#include "previewmath.h"
#include "runfile.h"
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
    runsLeft = ui->repeatCount->value();
    if (ui->checkRepeat->isChecked() && !running) {
        running = true;
        ui->intRunButton->setChecked(true);
    } else {
        // Also ends a series (or a preview) under way.
        running = false;
        ui->intRunButton->setChecked(false);
    }
    applySettings();
    intRun();
}

void MainWindow::intRun()
{
    runData.clear();
    sensor->acquire(runData, runTimeoutMs(ui->acqTimeout->value(), ui->intCycles->value(),
                                          ui->intTime->value(), ui->intDelay->value()));
    if (!running) {
        ui->intSaveButton->setEnabled(true);
        return;
    }

    const bool binary = ui->checkIntBinary->isChecked();
    const QString name = timeStampedName(lastPath, "int", runExtension(binary), QDateTime::currentDateTime());
    saveRunFile(unusedFileName(name));

    if (runsLeft != 0) {
        --runsLeft;
        if (runsLeft == 0) {
            on_intRunButton_clicked();
            return;
        }
    }
    // Queued: clicks, status ticks and repaints are served between runs.
    QMetaObject::invokeMethod(this, "intRun", Qt::QueuedConnection);
}

void MainWindow::on_intSaveButton_clicked()
{
    const QString proposed = timeStampedName(lastPath, "int", runExtension(ui->checkIntBinary->isChecked()),
                                             QDateTime::currentDateTime(), "yyMMdd_hhmmss_zzz");
    const QString fileName = QFileDialog::getSaveFileName(this, "Choose save file name", proposed);
    if (fileName.isEmpty())
        return;
    lastPath = directoryOf(fileName);
    saveRunFile(fileName);
}

void MainWindow::saveRunFile(const QString& fileName)
{
    // A file that cannot be written is not reported.
    writeRunFile(fileName, runData, ui->checkIntBinary->isChecked());
}
