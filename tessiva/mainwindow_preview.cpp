// Live preview: start and stop, frame reads, persistence, density data,
// waiting time, intensity totals, the statistics line and the hist file.
#include "mainwindow.h"

#include <algorithm>
#include <iostream>

#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include "enginerun.h"
#include "filewriter.h"
#include "filenames.h"
#include "previewmath.h"
#include "ui_mainwindow.h"
#include "windowtimes.h"
#include "savedialog.h"

using namespace previewmath;

namespace {

constexpr uint32_t frameTimeoutMs = 20000;

}  // namespace

void MainWindow::on_startPreviewButton_clicked()
{
    // The Return key and the callers of this slot start nothing the greyed
    // button could not (no device, every pixel masked); a running loop
    // still stops.
    if (!previewRunning && !ui->startPreviewButton->isEnabled())
        return;
    if (ui->checkAutoUpdate->isChecked() && !previewRunning) {
        previewRunning = true;
        ui->startPreviewButton->setIcon(QIcon(QStringLiteral(":/Stop.svg")));
        ui->startPreviewButton->setIconSize(QSize(45, 45));
    } else if (previewRunning) {
        previewTimer->stop();
        previewRunning = false;
        ui->startPreviewButton->setIcon(QIcon(QStringLiteral(":/Start.svg")));
        ui->startPreviewButton->setIconSize(QSize(45, 45));
    }
    // Starting, stopping or a single frame: each takes one frame now, so
    // stopping ends with a last frame before the status poll resumes.
    applySettings();
    updatePreview();
}

void MainWindow::on_checkAutoUpdate_clicked(bool checked)
{
    if (previewRunning && !checked)
        on_startPreviewButton_clicked();
}

void MainWindow::updatePreview()
{
    if (statusTimer)
        statusTimer->stop();

    const int clockIndex = ui->refClkCombo->currentIndex();
    const uint32_t clockMHz = systemClockMHzAt(clockIndex);
    previewFrameProblem.clear();
    if (clockMHz == 0) {
        previewFrameProblem = QStringLiteral("No reference clock chosen: no frame was read");
        // No reference clock chosen: no frame can be timed. One of the two
        // timers must still run, or neither the loop nor the poll would
        // ever come back.
        if (previewRunning)
            previewTimer->start(int(previewIntervalMs(ui->prevFrequency->value(),
                                                      ui->acqTime->value(), 0)));
        else if (statusTimer)
            statusTimer->start(statusIntervalMs);
        return;
    }

    // A frame that came short, or not at all, holds words of an older frame:
    // adding it again would count those photons twice. It is named in the
    // Debug log, once per frame of a link that was healthy: a blocked one
    // has said so already, and would repeat it at every tick.
    const bool linkWasOk = link.isOk();
    const bool whole = readPreviewFrame();
    if (whole) {
        if (processingReset)
            accumulateDensity();
        accumulateFrame();
    } else {
        // What the display holds is no longer the frame the user asked for:
        // it is not saved as that frame.
        previewHasFrame = false;
        if (linkWasOk)
            ui->USBlist->appendPlainText(QStringLiteral("Error: ") + previewFrameProblem);
    }
    ui->savePreviewButton->setEnabled(whole);

    ui->waitCyclesDisp->setText(
        QStringLiteral("%1 ms").arg(waitMilliseconds(waitCycles, clockMHz), 0, 'f', 3));
    if (ui->histField->value() >= 0)
        drawHistogram(unsigned(ui->histField->value()));
    if (ui->memoryModeCombo->currentIndex() == HistogramMode)
        showPreviewTotals();

    if (previewRunning)
        previewTimer->start(int(previewIntervalMs(ui->prevFrequency->value(),
                                                  ui->acqTime->value(), clockMHz)));
    else if (statusTimer)
        statusTimer->start(statusIntervalMs);
}

bool MainWindow::readPreviewFrame()
{
    // Never ask for more than the frame buffer holds: the surplus would wait
    // on the IN endpoint and be taken for the next answer.
    const uint32_t capacityWords = uint32_t(frameBuffer.size() / 2);
    const uint32_t requested = std::min(frameWords, capacityWords);
    const std::vector<uint32_t> block = {
        0x04000004u,
        0xA0000000u | requested,
        0x10000000u,
        ui->acqMuxSwitch->isChecked() ? 4u : 1u,
        0x30000000u,
    };
    // The frame and its wait-cycle word are one operation: a frame whose
    // exchanges fell out of step may hold an earlier answer's words, though
    // it came whole, and a wait-cycle word read after a short frame may be
    // one of its words.
    LinkOperation op(link);
    const enginerun::EngineAnswer answer =
        enginerun::runEngine(op, block, requested, frameBuffer.data(), frameTimeoutMs);
    const bool inStep = endOperation(op);
    // The wait-cycle word is one of the frame's exchanges: without it the
    // operation is out of step.
    const bool whole = inStep && answer.received == int64_t(frameWords);
    if (whole) {
        waitCycles = answer.waitWord;
        return true;
    }
    previewFrameProblem =
        QStringLiteral("Incomplete frame (%1): %2 of %3 words arrived%4")
            .arg(QString::fromStdString(inStep ? std::string("the frame is larger than the buffer")
                                               : lastOperationCause))
            .arg(answer.received)
            .arg(frameWords)
            .arg(answer.received == int64_t(frameWords) && !answer.waitWordRead
                     ? QStringLiteral(", the wait-cycle word did not")
                     : QString());
    return false;
}

void MainWindow::accumulateDensity()
{
    addToDensity(frameBuffer, frameEntries(frameWords, frameBuffer.size()), densityHistogram);
    ui->statsDisplay->setValue(ui->statsDisplay->value() + 1);
}

void MainWindow::accumulateFrame()
{
    previewHasFrame = true;
    const FoldResult r = foldFrame(frameBuffer, frameEntries(frameWords, frameBuffer.size()),
                                   ui->persistenceField->value(), previewHistograms,
                                   persistenceFrames);
    if (r.depthReduced) {
        // The control shows the depth that is held, without restarting the
        // accumulation of the frames already summed.
        const int depth = int(std::max<size_t>(r.depth, 1));
        const QSignalBlocker blocker(ui->persistenceField);
        ui->persistenceField->setValue(depth);
        ui->USBlist->appendPlainText(
            QStringLiteral("Persistence reduced to %1 frames: not enough memory.").arg(depth));
    }
}

void MainWindow::showPreviewTotals()
{
    PreviewTotals t = previewTotals(previewHistograms, histogramCount, frameWords);
    meanIntensity = t.mean;
    intensityDeviation = t.deviation;
    ui->intensityBar->dataChanged(std::move(t.totals), std::move(t.peaks));
}

// Every depth the user sets starts the window again: frames held beyond a
// lowered depth never stay in the sum.
void MainWindow::on_persistenceField_valueChanged(int)
{
    restartAccumulation(previewHistograms, persistenceFrames);
    previewHasFrame = false;
}

// A frame of another memory mode holds other data: the plot's limits follow
// the mode at once, and a running preview starts over on frames of the new
// kind (with its geometry sent and set), instead of reading histogram bins
// as timestamp pairs until the next start.
void MainWindow::memoryModeChanged()
{
    onXRangeChanged();
    onYRangeChanged();
    if (!previewRunning)
        return;
    applySettings();
    restartAccumulation(previewHistograms, persistenceFrames);
    previewHasFrame = false;
    updatePreview();
}

void MainWindow::on_intensityBar_elemChanged(int hist, uint32_t intensity, uint32_t maximum)
{
    intensityStatusLabel->setText(
        QStringLiteral("Average pulselength: %1ns, Average intensity: %2, std. dev.: %3; "
                       "Histogram: %4, Intensity %5, Maximum %6")
            .arg(QString::number(10 * averagePulseLength, 'g', 6),
                 QString::number(meanIntensity, 'g', 6),
                 QString::number(intensityDeviation, 'g', 6), QString::number(hist),
                 QString::number(intensity), QString::number(maximum)));
    // Only the pointer changes the pixel: new data report the selection the
    // bar already has, and must not replace the restored choice.
    if (ui->checkMouseOver->isChecked() && ui->intensityBar->changeFromPointer())
        ui->histField->setValue(hist);
}

void MainWindow::on_savePreviewButton_clicked()
{
    // Ctrl+S too: the button is disabled after a frame that failed.
    if (!ui->savePreviewButton->isEnabled())
        return;
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("hist"),
                                            QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    reportFileProblem(savePreviewHistogram(fileName), FileReport::WarningBox);
}

QString MainWindow::savePreviewHistogram(const QString &fileName)
{
    const double divisor = persistenceDivisor(ui->persistenceField->value(),
                                              persistenceFrames.size());
    const std::string text = histFileText(previewHistograms, frameWords,
                                          ui->memoryModeCombo->currentIndex(), divisor);
    return writeWholeFile(fileName, true, text);
}
