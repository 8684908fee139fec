// Clock and trigger unit: trigger words, reference clock code, clock source,
// the clock status with its displays, and the firmware timestamp.
#include "mainwindow.h"

#include <iostream>

#include <QIcon>

#include "clockwords.h"
#include "formatters.h"
#include "ui_mainwindow.h"
#include "warningmark.h"

namespace {
constexpr uint32_t writeTimeoutMs = 2000;
}  // namespace

void MainWindow::writeClockConfig(LinkOperation &op)
{
    const uint32_t divider = uint32_t(ui->clkDiv->value());
    const uint32_t high = uint32_t(ui->clkHigh->value());
    reportLimitedDivider(divider, reportedDivider, std::cerr);
    for (uint32_t word : triggerWords(divider, high, ui->checkTrigSrc->isChecked()))
        op.writeRegister(FpgaTarget::Clock, word, writeTimeoutMs);

    const clockwords::ReferenceClock *reference =
        clockwords::referenceClock(ui->refClkCombo->currentIndex());
    if (!reference)
        return;
    // The status poll runs this every 500 ms: the code goes out only while
    // the board reports another setting, so a synthesiser that holds the
    // right one is left alone.
    if (clockwords::clockCodeDue(reference->codeWord, clockStatus))
        op.writeRegister(FpgaTarget::Clock, reference->codeWord, writeTimeoutMs);
}

void MainWindow::setClockSource(bool external)
{
    LinkOperation op(link);
    op.writeRegister(FpgaTarget::Clock, clockwords::clockSourceWord(external), writeTimeoutMs);
    ClockStatus status;
    const bool read = readClockStatus(op, status);
    if (endOperation(op) && read)
        showClockStatus(status, true);
}

void MainWindow::on_checkExternalClock_clicked(bool checked)
{
    applySettings();
    setClockSource(checked);
}

bool MainWindow::readClockStatus(LinkOperation &op, ClockStatus &status)
{
    return requestClockStatus(op, status, std::cerr);
}

void MainWindow::showClockStatus(const ClockStatus &status, bool verbose)
{
    clockStatus = status.status;
    if (verbose)
        ui->USBlist->appendPlainText(QString::fromStdString(clockwords::statusLog(status)));
    ui->clockFrequencyDisplay->setText(clockwords::clockFrequencyText(status.externalKHz));

    const clockwords::ReferenceClock *reference =
        clockwords::referenceClock(ui->refClkCombo->currentIndex());
    if (!reference)
        return;
    showWarningMark(ui->extClkWarning,
                    clockwords::externalClockOff(status.externalKHz, reference->expectedKHz));

    // Set, not clicked: showing the board's state must not select a source.
    const bool external = clockwords::externalLocked(status.status);
    ui->checkExternalClock->setChecked(external);
    ui->extButton->setIcon(QIcon(external ? QStringLiteral(":/ExtClock.svg")
                                          : QStringLiteral(":/IntClock.svg")));

    ui->trigFreqLabel->setText(triggerFrequencyText(status.triggerKHz));
    const bool noTrigger = status.triggerKHz == 0;
    showWarningMark(ui->trigFreqWarning, noTrigger);
    // Without a trigger an acquisition that waits for the reference signal
    // would wait for ever.
    showWarningMark(ui->triggerWarning, noTrigger && ui->acqSync->isChecked());
}

bool MainWindow::readFpgaTimestamp(LinkOperation &op, uint32_t &timestamp)
{
    // The link keeps the timestamp as the known answer by which it shows,
    // after a failure, that the answers are back in step.
    if (!op.readTimestamp(timestamp, writeTimeoutMs)) {
        std::cerr << "Error receiving data" << std::endl;
        ui->USBlist->appendPlainText(QString());
        return false;
    }
    return true;
}

void MainWindow::applyFirmwareTimestamp(uint32_t timestamp)
{
    ui->USBlist->appendPlainText(clockwords::timestampLog(timestamp));

    // Older firmware has neither the trigger high time nor the pixel mask:
    // its pixels all stay unmasked, and the controls that would suggest
    // otherwise are hidden.
    if (timestamp < clockwords::highTimeAndMaskFirmware) {
        ui->clkHighLabel->hide();
        ui->clkHigh->hide();
        firmwareHasMask = false;
        on_maskResetButton_clicked();
        ui->maskLabel->hide();
        ui->maskList->hide();
        ui->maskResetButton->hide();
    }
    if (timestamp < clockwords::syncSignalFirmware) {
        firmwareHasSyncSignal = false;
        ui->syncSigCombo->setCurrentIndex(0);
        ui->syncSigCombo->hide();
    }
}
