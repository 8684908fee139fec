// The values derived from the controls, and the settings file: reading,
// writing, "Load settings", "Save settings" and "Reset settings".
#include "mainwindow.h"

#include <algorithm>

#include <QDateTime>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>

#include "filenames.h"
#include "previewmath.h"
#include "sensorcontrol.h"
#include "ui_mainwindow.h"
#include "warningmark.h"
#include "windowtext.h"

void MainWindow::settingsChanged()
{
    // The page shows the trigger the board gets: a divider too large for the
    // trigger word is limited as SensorControl limits it, and marked.
    const uint32_t asked = uint32_t(std::max(ui->clkDiv->value(), 1));
    const int divider = int(SensorControl::sentDivider(asked));
    if (divider <= 1) {
        ui->clkHigh->setEnabled(false);
    } else {
        ui->clkHigh->setEnabled(true);
        // Clamps the high time before the pulse is judged below.
        ui->clkHigh->setMaximum(divider - 1);
    }
    showWarningMark(ui->clkDivWarning, SensorControl::dividerLimited(asked)
                                           || triggerPulseAsymmetric(divider, ui->clkHigh->value()));
    ui->outLabel->setText(outputFrequencyText(divider));
    ui->trigSrcButton->setIcon(QIcon(ui->checkTrigSrc->isChecked() ? ":/ExtClock.svg" : ":/IntClock.svg"));
    ui->intTimeLabel->setText(stepsText(ui->intTime->value()));
    ui->intDelayLabel->setText(stepsText(ui->intDelay->value()));
    ui->datasizeLabel->setText(dataSizeText(runBytes(ui->intCycles->value(), ui->acqReadHigh->isChecked())));
}

void MainWindow::readSettings(QSettings& settings)
{
    settings.beginGroup("MainWindow");
    if (!settings.contains("Tab")) {
        settings.endGroup();
        on_resetSettings_clicked();
        return;
    }
    resize(settings.value("Size", QSize(400, 400)).toSize());
    move(settings.value("Pos", QPoint(200, 200)).toPoint());
    ui->tabWidget->setCurrentIndex(settings.value("Tab").toInt());
    lastPath = settings.value("LastPath").toString();
    settings.endGroup();

    settings.beginGroup("Preview");
    ui->prevFrequency->setValue(settings.value("Frequency").toInt());
    ui->checkAutoUpdate->setChecked(settings.value("AutoRepeat").toBool());
    ui->checkFixX->setChecked(settings.value("FixX").toBool());
    ui->checkFixY->setChecked(settings.value("FixY").toBool());
    ui->checkAutoY->setChecked(settings.value("AutoY").toBool());
    const double xMax = settings.value("Xmax").toDouble();
    const double xMin = settings.value("Xmin").toDouble();
    ui->histogramPlot->xAxis->setRange(xMin, xMax);
    const double yMax = settings.value("Ymax").toDouble();
    const double yMin = settings.value("Ymin").toDouble();
    ui->histogramPlot->yAxis->setRange(yMin, yMax);
    settings.endGroup();
    updateAxisDragZoom();

    settings.beginGroup("Acquisition");
    ui->intCycles->setValue(settings.value("WindowCount").toInt());
    ui->intTime->setValue(settings.value("WindowLength").toInt());
    ui->intDelay->setValue(settings.value("StartDelay").toInt());
    ui->acqSync->setChecked(settings.value("SyncStart").toBool());
    ui->acqRetrigger->setChecked(settings.value("RestartOnTrigger").toBool());
    ui->acqReadHigh->setChecked(settings.value("ReadActiveTime").toBool());
    ui->checkIntBinary->setChecked(settings.value("Binary").toBool());
    ui->acqInputDelay->setValue(settings.value("InternalInputDelay").toInt());
    ui->acqTriggerDelay->setValue(settings.value("InternalTriggerDelay").toInt());
    ui->checkRepeat->setChecked(settings.value("AcqRepeat").toBool());
    ui->repeatCount->setValue(settings.value("RepeatCount").toInt());
    ui->acqTimeout->setValue(settings.value("AcqTimeout").toInt());
    settings.endGroup();

    settings.beginGroup("Trigger");
    ui->clkDiv->setValue(settings.value("Divider").toInt());
    ui->clkHigh->setValue(settings.value("HighTime").toInt());
    ui->checkTrigSrc->setChecked(settings.value("ExtTrig").toBool());
    settings.endGroup();
}

void MainWindow::writeSettings(QSettings& settings)
{
    const QCPRange x = ui->histogramPlot->xAxis->range();
    const QCPRange y = ui->histogramPlot->yAxis->range();

    settings.beginGroup("MainWindow");
    settings.setValue("Size", size());
    settings.setValue("Pos", pos());
    settings.setValue("Tab", ui->tabWidget->currentIndex());
    settings.setValue("LastPath", lastPath);
    settings.endGroup();

    settings.beginGroup("Preview");
    settings.setValue("Frequency", ui->prevFrequency->value());
    settings.setValue("AutoRepeat", ui->checkAutoUpdate->isChecked());
    settings.setValue("FixX", ui->checkFixX->isChecked());
    settings.setValue("FixY", ui->checkFixY->isChecked());
    settings.setValue("AutoY", ui->checkAutoY->isChecked());
    settings.setValue("Xmin", x.lower);
    settings.setValue("Xmax", x.upper);
    settings.setValue("Ymin", y.lower);
    settings.setValue("Ymax", y.upper);
    settings.endGroup();

    settings.beginGroup("Acquisition");
    settings.setValue("WindowCount", ui->intCycles->value());
    settings.setValue("WindowLength", ui->intTime->value());
    settings.setValue("StartDelay", ui->intDelay->value());
    settings.setValue("SyncStart", ui->acqSync->isChecked());
    settings.setValue("RestartOnTrigger", ui->acqRetrigger->isChecked());
    settings.setValue("ReadActiveTime", ui->acqReadHigh->isChecked());
    settings.setValue("Binary", ui->checkIntBinary->isChecked());
    settings.setValue("InternalInputDelay", ui->acqInputDelay->value());
    settings.setValue("InternalTriggerDelay", ui->acqTriggerDelay->value());
    settings.setValue("AcqRepeat", ui->checkRepeat->isChecked());
    settings.setValue("RepeatCount", ui->repeatCount->value());
    settings.setValue("AcqTimeout", ui->acqTimeout->value());
    settings.endGroup();

    settings.beginGroup("Trigger");
    settings.setValue("Divider", ui->clkDiv->value());
    settings.setValue("HighTime", ui->clkHigh->value());
    settings.setValue("ExtTrig", ui->checkTrigSrc->isChecked());
    settings.endGroup();
}

void MainWindow::on_loadSettings_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(this, "Choose settings file", lastPath);
    if (fileName.isEmpty())
        return;
    // lastPath comes from the file's own LastPath, like every other key.
    QSettings settings(fileName, QSettings::IniFormat);
    readSettings(settings);
}

void MainWindow::on_saveSettings_clicked()
{
    const QString proposed = timeStampedName(lastPath, "settings", "txt", QDateTime::currentDateTime());
    const QString fileName = QFileDialog::getSaveFileName(this, "Choose save file name", proposed);
    if (fileName.isEmpty())
        return;
    lastPath = directoryOf(fileName);
    QSettings settings(fileName, QSettings::IniFormat);
    writeSettings(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        warnNotWritten(fileName);
}

void MainWindow::on_resetSettings_clicked()
{
    const auto answer = QMessageBox::question(this, "Reset settings", "Are you sure?",
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    ui->prevFrequency->setValue(5);
    ui->checkAutoUpdate->setChecked(false);
    ui->checkFixX->setChecked(true);
    ui->checkFixY->setChecked(false);
    ui->histogramPlot->xAxis->setRange(kDefaultXRange.lower, kDefaultXRange.upper);
    ui->histogramPlot->yAxis->setRange(kDefaultYRange.lower, kDefaultYRange.upper);
    updateAxisDragZoom();
    ui->intCycles->setValue(1);
    ui->intTime->setValue(5000000);
    ui->intDelay->setValue(0);
    ui->acqSync->setChecked(false);
    ui->acqRetrigger->setChecked(false);
    ui->acqReadHigh->setChecked(false);
    ui->checkIntBinary->setChecked(true);
    ui->acqInputDelay->setValue(1);
    ui->acqTriggerDelay->setValue(0);
    ui->clkDiv->setValue(50);
    ui->clkHigh->setValue(25);
    ui->checkTrigSrc->setChecked(false);
}
