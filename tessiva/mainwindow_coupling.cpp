// Control coupling: the displays, ranges, warnings and enabled states that
// the controls derive from each other, and the plot's pan and zoom
// directions.
#include "mainwindow.h"

#include <algorithm>

#include <QIcon>

#include <qcustomplot.h>

#include "clockwords.h"
#include "coupling.h"
#include "enginewords.h"
#include "formatters.h"
#include "triggerdisplay.h"
#include "ui_mainwindow.h"
#include "warningmark.h"

void MainWindow::settingsChanged()
{
    const coupling::ReferenceRow *row = coupling::referenceRow(ui->refClkCombo->currentIndex());
    if (!row)
        return;
    showClockCoupling(*row);
    showHistogramCoupling();
    showProcessingCoupling();
    showTimingCoupling(*row);
    updateMask();
    showFramePlanWarnings(framePlan());
    showSizes();
}

void MainWindow::showClockCoupling(const coupling::ReferenceRow &row)
{
    ui->refLabel->setText(QLatin1String(row.refLabel));
    ui->modLabel->setText(QLatin1String(row.modLabel));
    ui->tdcLabel->setText(QLatin1String(row.tdcLabel));
    ui->periodLength->setText(coupling::periodLengthText(row, ui->refCombo->currentIndex(),
                                                         ui->histCompCheck->isChecked()));

    // The page shows the trigger the board produces. A lower maximum may
    // lower the high time, which runs settingsChanged once more with the new
    // value; this run then reads the same value.
    showTriggerCoupling(ui->clkDiv, ui->clkHigh, ui->clkDivWarning, ui->outLabel,
                        double(row.referenceHz));
    // The switch picture shows the trigger in use: "Use internal" ticked
    // selects the divided clock, the lower (INT) input of the switch.
    ui->trigSrcButton->setIcon(QIcon(ui->checkTrigSrc->isChecked()
                                         ? QStringLiteral(":/IntClock.svg")
                                         : QStringLiteral(":/ExtClock.svg")));
}

void MainWindow::showHistogramCoupling()
{
    const int m = ui->memoryModeCombo->currentIndex();
    if (m == 0) {
        ui->rawHistLength->setRange(16, 1024);
        ui->rawHistLength->setSingleStep(2);
    } else {
        ui->rawHistLength->setRange(8, 512);
        ui->rawHistLength->setSingleStep(1);
    }
    ui->tabProc->setEnabled(m == 0);

    const bool lengthValid = coupling::rawLengthValid(m, ui->rawHistLength->value());
    showWarningMark(ui->rawHistLengthWarning, !lengthValid);
    ui->acqReadMemButton->setEnabled(lengthValid);
    ui->acqRunButton->setEnabled(lengthValid);
}

void MainWindow::showProcessingCoupling()
{
    const int length = ui->rawHistLength->value();
    const int segments = ui->procInSegments->value();
    ui->procInLength->setText(QString::number(length / segments));
    ui->procOutSegments->setText(QString::number(segments));
    const bool wholeSegments = length % segments == 0;
    showWarningMark(ui->procSegmentsWarning, !wholeSegments);
    ui->procButton->setEnabled(wholeSegments);
}

void MainWindow::showTimingCoupling(const coupling::ReferenceRow &row)
{
    const double windowNs = coupling::cyclesToNs(ui->acqTime->value(), row);
    ui->prevFrequency->setMaximum(coupling::previewFrequencyLimit(windowNs));
    ui->acqTimeLabel->setText(formatTime(windowNs));

    const bool sync = ui->acqSync->isChecked();
    ui->syncSigCombo->setEnabled(sync);
    ui->acqDelay->setEnabled(sync);
    ui->acqDelayLabel->setText(formatTime(coupling::cyclesToNs(ui->acqDelay->value(), row)));

    // One count of the counter units is 10 ns.
    ui->intTimeLabel->setText(formatTime(uint64_t(ui->intTime->value()) * 10));
    ui->intDelayLabel->setText(formatTime(uint64_t(ui->intDelay->value()) * 10));
}

// The configuration refuses a histogram length or segment count that does
// not fit its field, and a frame larger than the frame buffer: the control
// behind it keeps its warning mark while that lasts. Only ever sets a mark;
// the coupling above clears them.
void MainWindow::showFramePlanWarnings(const enginewords::FramePlan &plan)
{
    if (plan.warnRawLength)
        showWarningMark(ui->rawHistLengthWarning, true);
    if (plan.warnSegments)
        showWarningMark(ui->procSegmentsWarning, true);
}

// The buffer and data sizes follow the page's output controls while a
// correction is switched on.
void MainWindow::showSizes()
{
    const int m = ui->memoryModeCombo->currentIndex();
    const uint64_t segments = uint64_t(ui->procInSegments->value());
    const uint64_t binsPerPixel = processingReset
                                      ? uint64_t(ui->rawHistLength->value())
                                      : uint64_t(ui->procOutLength->value()) * segments;
    const uint32_t groupPixels = activePixelsPerGroup[ui->acqMuxInit->value() & 3];
    ui->bufSizeDisp->setText(formatSize(coupling::dataBytes(1, groupPixels, binsPerPixel, m)));
    const uint64_t pixels = ui->acqMuxSwitch->isChecked() ? activePixels : groupPixels;
    const uint64_t dataBytes =
        coupling::dataBytes(uint64_t(ui->acqCycles->value()), pixels, binsPerPixel, m);
    ui->dataSizeDisp->setText(formatSize(dataBytes));
    // Without a device the button stays greyed, as the connection display
    // left it: a preview could only repeat link errors.
    ui->startPreviewButton->setEnabled(dataBytes != 0 && link.isOk());
}

void MainWindow::applyAxisFix()
{
    Qt::Orientations directions;
    if (!ui->checkFixX->isChecked())
        directions |= Qt::Horizontal;
    if (!ui->checkFixY->isChecked())
        directions |= Qt::Vertical;
    QCPAxisRect *rect = ui->histogramPlot->axisRect();
    rect->setRangeZoom(directions);
    rect->setRangeDrag(directions);
}
