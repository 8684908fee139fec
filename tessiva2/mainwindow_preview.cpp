// Live preview: frame reads, the bar plot of the per-pixel totals and the
// limits of its axes.
#include "mainwindow.h"

#include <QIODevice>
#include <QIcon>
#include <QTimer>

#include "filewriter.h"
#include "linkoperation.h"
#include "previewmath.h"
#include "runresult.h"
#include "savedialog.h"
#include "sensorcontrol.h"
#include "ui_mainwindow.h"

namespace {

constexpr uint32_t kPreviewTimeoutMs = 5000;
constexpr int kStatusIntervalMs = 500;
constexpr double kBarWidth = 0.8;

// The bars' keys: one per pixel, 0 to 255.
QVector<double> pixelKeys()
{
    QVector<double> keys(kPixelCount);
    for (int i = 0; i < kPixelCount; ++i)
        keys[i] = i;
    return keys;
}

}  // namespace

void MainWindow::createPreviewBars()
{
    // One plottable for the window's life: each frame only sets its data.
    QCustomPlot* plot = ui->histogramPlot;
    previewBars = new QCPBars(plot->xAxis, plot->yAxis);
    previewBars->setWidth(kBarWidth);
    previewBars->setPen(Qt::NoPen);
    previewBars->setBrush(QBrush(QColor(0, 0, 128, 255)));
}

void MainWindow::updatePreview()
{
    LinkOperation op(*sensor);
    takeFrame(op);
}

void MainWindow::takeFrame(LinkOperation& op)
{
    previewTimer->stop();
    statusTimer->stop();

    std::vector<uint32_t> frame;
    RunResult run = sensor->acquire(op, frame, kPreviewTimeoutMs);
    run.endOperation(op);
    if (run.complete()) {
        plotTotals(foldFrame(frame, ui->acqReadHigh->isChecked()));
        previewHasFrame = true;
    } else {
        // Words that did not arrive would be drawn, and saved, as zeros, and
        // words out of step may be another request's: the frame is dropped.
        // The bars keep the last whole one, but Save keeps to what the last
        // frame brought: nothing.
        reportProblem("Preview frame dropped: "
                      + runProblemText(run, SensorControl::maxWordsPerRun));
        previewHasFrame = false;
    }

    showLinkState(op);
    if (running && sensor->hasError()) {
        // Its start button is disabled now, so it could not be stopped; a
        // blocked link gives nothing but zeros anyway.
        running = false;
        setStartIcon(":/Start.svg");
    }
    if (running)
        previewTimer->start(frameIntervalMs(ui->prevFrequency->value(), ui->intTime->value()));
    else
        statusTimer->start(kStatusIntervalMs);
}

void MainWindow::plotTotals(const std::vector<double>& totals)
{
    static const QVector<double> keys = pixelKeys();
    previewBars->setData(keys, QVector<double>(totals.begin(), totals.end()), true);

    // One replot per frame: a new y range is drawn by its handler, with the
    // new bars in place already. The range is limited here, so the handler
    // does not set it a second time.
    QCustomPlot* plot = ui->histogramPlot;
    if (ui->checkAutoY->isChecked()) {
        if (auto upper = autoscaledUpper(plot->yAxis->range().upper, largestTotal(totals))) {
            const QCPRange before = plot->yAxis->range();
            const AxisRange limited = limitYRange({0, *upper});
            plot->yAxis->setRange(limited.lower, limited.upper);
            if (plot->yAxis->range() != before)
                return;
        }
    }
    plot->replot();
}

void MainWindow::setStartIcon(const QString& icon)
{
    ui->startPreviewButton->setIcon(QIcon(icon));
    ui->startPreviewButton->setIconSize(QSize(45, 45));
}

void MainWindow::on_startPreviewButton_clicked()
{
    // The Return key starts nothing the greyed button could not (no device);
    // a running preview still stops.
    if (!running && !ui->startPreviewButton->isEnabled())
        return;
    if (ui->checkAutoUpdate->isChecked() && !running) {
        running = true;
        setStartIcon(":/Stop.svg");
    } else if (running) {
        running = false;
        previewTimer->stop();
        setStartIcon(":/Start.svg");
    }
    // Stopping still takes and shows one last frame; the settings and the
    // frame are one operation.
    LinkOperation op(*sensor);
    applySettings(op);
    takeFrame(op);
}

void MainWindow::on_checkAutoUpdate_clicked(bool checked)
{
    if (!checked && running)
        on_startPreviewButton_clicked();
}

void MainWindow::on_resetDisplayButton_clicked()
{
    ui->histogramPlot->xAxis->setRange(kDefaultXRange.lower, kDefaultXRange.upper);
    ui->histogramPlot->yAxis->setRange(kDefaultYRange.lower, kDefaultYRange.upper);
    ui->histogramPlot->replot();
}

void MainWindow::onXRangeChanged(const QCPRange& range)
{
    // Setting the range it already has emits nothing, so this settles.
    const AxisRange limited = limitXRange({range.lower, range.upper});
    ui->histogramPlot->xAxis->setRange(limited.lower, limited.upper);
    ui->histogramPlot->replot();
}

void MainWindow::onYRangeChanged(const QCPRange& range)
{
    const AxisRange limited = limitYRange({range.lower, range.upper});
    ui->histogramPlot->yAxis->setRange(limited.lower, limited.upper);
    ui->histogramPlot->replot();
}

void MainWindow::updateAxisDragZoom()
{
    Qt::Orientations orientations;
    if (!ui->checkFixX->isChecked())
        orientations |= Qt::Horizontal;
    if (!ui->checkFixY->isChecked())
        orientations |= Qt::Vertical;
    QCPAxisRect* rect = ui->histogramPlot->axisRect();
    rect->setRangeDrag(orientations);
    rect->setRangeZoom(orientations);
}

void MainWindow::on_checkFixX_clicked()
{
    updateAxisDragZoom();
}

void MainWindow::on_checkFixY_clicked()
{
    updateAxisDragZoom();
}

void MainWindow::on_savePreviewButton_clicked()
{
    if (!previewHasFrame) {
        reportProblem("No complete preview frame to save.");
        return;
    }
    const QString fileName = chooseSaveFile(this, lastPath, "hist", "txt");
    if (fileName.isEmpty())
        return;

    // The values on display: the plot is the only place that keeps them.
    QByteArray lines;
    for (auto it = previewBars->data()->constBegin(); it != previewBars->data()->constEnd(); ++it)
        lines += QByteArray::number(it->value, 'f', 0) + '\n';
    const QString cause = writeFileCause(fileName, true, [&](QIODevice& file) {
        return file.write(lines) == lines.size();
    });
    if (!cause.isEmpty())
        warnNotWritten(fileName, cause);
}
