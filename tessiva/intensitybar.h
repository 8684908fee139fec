// IntensityBar: a row (or column) of equal cells, one per element, each
// shaded red in proportion to its value; reports the element under the
// mouse. Runs in the thread of the window's event loop.
#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class IntensityBar : public QWidget
{
    Q_OBJECT

public:
    explicit IntensityBar(QWidget *parent = nullptr);
    ~IntensityBar() override;

signals:
    // The active element changed, or new data arrived: its index, its value
    // and its second number ("maximum", passed on but never drawn).
    void elemChanged(int hist, uint32_t intensity, uint32_t maximum);
    // A mouse button was released over the widget: the active element.
    void elemClicked(int hist, uint32_t intensity, uint32_t maximum);

public slots:
    // New values; every second number becomes 0.
    void dataChanged(std::vector<uint32_t> counts);
    // New values and second numbers; maxima is cut or padded with zeros to
    // the number of values.
    void dataChanged(std::vector<uint32_t> counts, std::vector<uint32_t> maxima);
    // Makes elem the active element; an index past the end is ignored. A
    // bar without data yet keeps elem as its selection for the first data.
    void setActiveElem(uint32_t elem);

public:
    // True while elemChanged is emitted because the pointer moved onto
    // another element (not for new data or setActiveElem): a window that
    // follows the mouse follows only these.
    bool changeFromPointer() const { return pointerMoved; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    uint32_t elementCount = 0;  // always counts.size()
    uint32_t activeElem = 0;
    bool vertical = false;      // orientation chosen by the last paint
    std::vector<uint32_t> counts;
    std::vector<uint32_t> maxima;  // always elementCount entries
    bool pointerMoved = false;     // see changeFromPointer
};
