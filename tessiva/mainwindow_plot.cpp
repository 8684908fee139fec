// Histogram plot: set-up, drawing the selected pixel, the axis clamps, "Fix X",
// "Fix Y" and "Reset display".
#include "mainwindow.h"

#include <QFont>
#include <QVector>

#include <qcustomplot.h>

#include "previewmath.h"
#include "ui_mainwindow.h"

using namespace previewmath;

namespace {

constexpr double initialXMax = 1024;
constexpr double initialYMax = 65536;

QVector<double> toQVector(const std::vector<double> &v)
{
    return QVector<double>(v.begin(), v.end());
}

}  // namespace

void MainWindow::setupPlot()
{
    QCustomPlot *plot = ui->histogramPlot;
    QCPGraph *graph = plot->addGraph();
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::blue),
                                           QBrush(Qt::blue), 3));

    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->axisRect()->setRangeDrag(Qt::Vertical);
    plot->axisRect()->setRangeZoom(Qt::Vertical);

    plot->xAxis->setLabel(QStringLiteral("Bin"));
    plot->yAxis->setLabel(QStringLiteral("Counts"));
    plot->xAxis->setRange(0, initialXMax);
    plot->yAxis->setRange(0, initialYMax);

    // Unique: the constructor wires the same pair again later, and one clamp
    // per change is enough.
    const auto axisRange = QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged);
    connect(plot->xAxis, axisRange, this, &MainWindow::onXRangeChanged, Qt::UniqueConnection);
    connect(plot->yAxis, axisRange, this, &MainWindow::onYRangeChanged, Qt::UniqueConnection);

    // The plot owns its items from construction on.
    plotTitle = new QCPItemText(plot);
    plotTitle->setPositionAlignment(Qt::AlignTop | Qt::AlignHorizontal_Mask);
    plotTitle->position->setType(QCPItemPosition::ptAxisRectRatio);
    plotTitle->position->setCoords(0.5, 0);
    plotTitle->setText(QStringLiteral("Histogram"));
    plotTitle->setFont(QFont(font().family(), 17));
}

void MainWindow::drawHistogram(unsigned channel)
{
    const double divisor = persistenceDivisor(ui->persistenceField->value(),
                                              persistenceFrames.size());
    const HistogramPoints points =
        histogramPoints(previewHistograms, channel, histogramCount, frameWords,
                        ui->memoryModeCombo->currentIndex(), divisor);

    QCPGraph *graph = ui->histogramPlot->graph(0);
    graph->data()->clear();
    graph->setData(toQVector(points.keys), toQVector(points.values), true);

    plotTitle->setText(QStringLiteral("Histogram Channel %1 (Original)").arg(channel));
    plotTitle->setFont(QFont(font().family(), 12));
    ui->histogramPlot->replot();
}

void MainWindow::on_histField_valueChanged(int channel)
{
    // With every pixel of the frame masked the spin box can show -1, which
    // names no pixel.
    if (channel < 0)
        return;
    ui->intensityBar->setActiveElem(uint32_t(channel));
    drawHistogram(unsigned(channel));
}

void MainWindow::onXRangeChanged()
{
    QCPAxis *axis = ui->histogramPlot->xAxis;
    const QCPRange now = axis->range();
    const AxisRange r = clampAxisRange({now.lower, now.upper},
                                       xAxisLimit(ui->memoryModeCombo->currentIndex()));
    // Setting the range it has would only signal again.
    if (r.lower != now.lower || r.upper != now.upper)
        axis->setRange(r.lower, r.upper);
}

void MainWindow::onYRangeChanged()
{
    QCPAxis *axis = ui->histogramPlot->yAxis;
    const QCPRange now = axis->range();
    const AxisRange r = clampAxisRange({now.lower, now.upper},
                                       yAxisLimit(ui->memoryModeCombo->currentIndex()));
    if (r.lower != now.lower || r.upper != now.upper)
        axis->setRange(r.lower, r.upper);
}

void MainWindow::on_checkFixX_clicked()
{
    applyAxisFix();
}

void MainWindow::on_checkFixY_clicked()
{
    applyAxisFix();
}

void MainWindow::on_resetDisplayButton_clicked()
{
    const int mode = ui->memoryModeCombo->currentIndex();
    // Words per histogram; none when every pixel of the frame is masked.
    const double words = histogramCount > 0 ? double(frameWords / histogramCount) : 0.0;
    QCustomPlot *plot = ui->histogramPlot;
    if (mode == HistogramMode) {
        plot->xAxis->setRange(0, words * 2);
        plot->yAxis->setRange(0, yAxisLimit(HistogramMode));
    } else {
        plot->xAxis->setRange(0, words);
        plot->yAxis->setRange(0, yAxisLimit(mode));
    }
    plot->replot();
}
