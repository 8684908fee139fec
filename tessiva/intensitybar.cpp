// Intensity bar: data, painting and mouse selection.
#include "intensitybar.h"

#include "intensitymath.h"

#include <QMouseEvent>
#include <QPainter>

IntensityBar::IntensityBar(QWidget *parent)
    : QWidget(parent)
{
    // Moves must arrive without a pressed button: hovering selects.
    setMouseTracking(true);
}

IntensityBar::~IntensityBar() = default;

void IntensityBar::dataChanged(std::vector<uint32_t> newCounts)
{
    std::vector<uint32_t> zeros(newCounts.size(), 0);
    dataChanged(std::move(newCounts), std::move(zeros));
}

void IntensityBar::dataChanged(std::vector<uint32_t> newCounts, std::vector<uint32_t> newMaxima)
{
    counts = std::move(newCounts);
    elementCount = uint32_t(counts.size());
    maxima = std::move(newMaxima);
    maxima.resize(elementCount, 0);
    if (elementCount == 0) {
        // The selection stays for the data to come: a frame without
        // histograms must not move the chosen pixel to 0.
        update();
        return;
    }
    // Keep the selection when it still exists, else fall back to the last.
    if (activeElem >= elementCount)
        activeElem = elementCount - 1;
    emit elemChanged(int(activeElem), counts[activeElem], maxima[activeElem]);
    update();
}

void IntensityBar::setActiveElem(uint32_t elem)
{
    if (elementCount == 0) {
        // Nothing to report yet; the first data start at this element.
        activeElem = elem;
        return;
    }
    if (elem >= elementCount)
        return;
    activeElem = elem;
    emit elemChanged(int(elem), counts[elem], maxima[elem]);
}

void IntensityBar::mouseReleaseEvent(QMouseEvent *)
{
    // The last move chose the element; the release position is not used.
    if (activeElem < elementCount)
        emit elemClicked(int(activeElem), counts[activeElem], maxima[activeElem]);
}

void IntensityBar::mouseMoveEvent(QMouseEvent *event)
{
    if (elementCount == 0)
        return;
    const double along = vertical ? event->localPos().y() : event->localPos().x();
    const double extent = vertical ? height() : width();
    const uint32_t index = intensitymath::elementAt(along, extent, elementCount);
    if (index != activeElem) {
        activeElem = index;
        pointerMoved = true;
        emit elemChanged(int(index), counts[index], maxima[index]);
        pointerMoved = false;
    }
}

void IntensityBar::paintEvent(QPaintEvent *)
{
    if (elementCount == 0)
        return;
    const double w = width();
    const double h = height();
    vertical = !(h < w);
    const double scale = intensitymath::shadeScale(counts);

    QPainter painter(this);
    painter.setPen(QPen(QBrush(Qt::black), 0.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (uint32_t i = 0; i < elementCount; ++i) {
        painter.setBrush(QBrush(QColor(intensitymath::redShade(counts[i], scale), 0, 0, 255)));
        if (vertical) {
            const double cell = h / elementCount;
            painter.drawRect(QRectF(0, i * cell, w, cell));
        } else {
            const double cell = w / elementCount;
            painter.drawRect(QRectF(i * cell, 0, cell, h));
        }
    }
}
