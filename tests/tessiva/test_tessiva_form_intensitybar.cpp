// IntensityBar: the red shading of its cells, the element under the mouse
// (at the edges and past them) and the signals it emits.
#include "intensitybar.h"
#include "intensitymath.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <vector>

Q_DECLARE_METATYPE(std::vector<uint32_t>)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Moves the pointer to a fractional position, as a high-resolution mouse or
// a drag past the widget's edge delivers it.
void moveTo(QWidget *w, double x, double y)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y).toPoint()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

QImage rendered(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Only what paintEvent draws, without the window background.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The arguments of one elemChanged or elemClicked emission.
QList<QVariant> args(int hist, uint32_t intensity, uint32_t maximum)
{
    return {hist, QVariant::fromValue(intensity), QVariant::fromValue(maximum)};
}

}  // namespace

class IntensityBarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<uint32_t>("uint32_t"); }

    void shadeIsProportionalToTheLargestValue_data()
    {
        QTest::addColumn<std::vector<uint32_t>>("counts");
        QTest::addColumn<std::vector<int>>("reds");
        QTest::newRow("thirds") << std::vector<uint32_t>{0, 5, 10} << std::vector<int>{0, 128, 255};
        // A largest value of 1 keeps the scale at 1, so one is full red.
        QTest::newRow("zeros and ones") << std::vector<uint32_t>{0, 1} << std::vector<int>{0, 255};
        QTest::newRow("all zero") << std::vector<uint32_t>{0, 0, 0} << std::vector<int>{0, 0, 0};
        // Compared unsigned: the top of the range is the largest, not negative.
        QTest::newRow("full range") << std::vector<uint32_t>{4294967295u, 2147483648u, 1}
                                    << std::vector<int>{255, 128, 0};
        QTest::newRow("rounds half up") << std::vector<uint32_t>{2, 1, 0} << std::vector<int>{255, 128, 0};
    }

    void shadeIsProportionalToTheLargestValue()
    {
        QFETCH(std::vector<uint32_t>, counts);
        QFETCH(std::vector<int>, reds);
        const double scale = intensitymath::shadeScale(counts);
        for (size_t i = 0; i < counts.size(); ++i)
            QCOMPARE(intensitymath::redShade(counts[i], scale), reds[i]);
    }

    void paintsOneRedCellPerElement_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::vector<uint32_t>>("counts");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("horizontal 300x30") << QSize(300, 30) << std::vector<uint32_t>{0, 5, 10} << false;
        QTest::newRow("vertical 32x480") << QSize(32, 480) << std::vector<uint32_t>{8, 0, 2, 4, 6, 1, 3, 7}
                                         << true;
        // Equal sides count as vertical.
        QTest::newRow("square") << QSize(90, 90) << std::vector<uint32_t>{3, 0, 1} << true;
    }

    void paintsOneRedCellPerElement()
    {
        QFETCH(QSize, size);
        QFETCH(std::vector<uint32_t>, counts);
        QFETCH(bool, vertical);
        IntensityBar bar(nullptr);
        bar.resize(size);
        bar.dataChanged(counts);
        const QImage image = rendered(&bar);
        const double scale = intensitymath::shadeScale(counts);
        const double cell = double(vertical ? size.height() : size.width()) / counts.size();
        for (size_t i = 0; i < counts.size(); ++i) {
            const int along = int((i + 0.5) * cell);
            const QPoint centre = vertical ? QPoint(size.width() / 2, along) : QPoint(along, size.height() / 2);
            QCOMPARE(image.pixelColor(centre), QColor(intensitymath::redShade(counts[i], scale), 0, 0));
        }
        // Cells are separated by a dark outline.
        const int edge = int(cell);
        const QPoint border = vertical ? QPoint(size.width() / 2, edge) : QPoint(edge, size.height() / 2);
        QVERIFY(image.pixelColor(border).red() < 255);
    }

    void paintsNothingWithoutData()
    {
        IntensityBar bar(nullptr);
        bar.resize(300, 30);
        const QImage image = rendered(&bar);
        QCOMPARE(image.pixelColor(150, 15), QColor(Qt::white));
    }

    void elementUnderThePointer_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("extent");
        QTest::addColumn<uint>("count");
        QTest::addColumn<uint>("element");
        // 256 elements on 512 pixels: two pixels per cell.
        QTest::newRow("first pixel") << 0.0 << 512.0 << 256u << 0u;
        QTest::newRow("second pixel") << 1.0 << 512.0 << 256u << 0u;
        QTest::newRow("next cell") << 2.0 << 512.0 << 256u << 1u;
        QTest::newRow("half rounds up") << 1.5 << 512.0 << 256u << 1u;
        QTest::newRow("below half rounds down") << 1.49 << 512.0 << 256u << 0u;
        QTest::newRow("last cell") << 511.0 << 512.0 << 256u << 255u;
        QTest::newRow("far edge") << 512.0 << 512.0 << 256u << 255u;
        QTest::newRow("past the far edge") << 900.0 << 512.0 << 256u << 255u;
        QTest::newRow("just left of the bar") << -0.6 << 512.0 << 256u << 0u;
        QTest::newRow("past the near edge") << -300.0 << 512.0 << 256u << 0u;
        // A pointer far outside must not overflow the index.
        QTest::newRow("huge position") << 1e300 << 512.0 << 256u << 255u;
        QTest::newRow("huge negative position") << -1e300 << 512.0 << 256u << 0u;
        // Eight cells of 60 pixels on a vertical bar.
        QTest::newRow("vertical cell 2") << 150.0 << 480.0 << 8u << 2u;
        QTest::newRow("vertical boundary") << 120.0 << 480.0 << 8u << 2u;
        // A bar squeezed to nothing still names a valid element.
        QTest::newRow("zero extent") << 0.0 << 0.0 << 8u << 0u;
        QTest::newRow("zero extent, pointer right") << 5.0 << 0.0 << 8u << 7u;
        QTest::newRow("no elements") << 10.0 << 512.0 << 0u << 0u;
    }

    void elementUnderThePointer()
    {
        QFETCH(double, position);
        QFETCH(double, extent);
        QFETCH(uint, count);
        QFETCH(uint, element);
        QCOMPARE(uint(intensitymath::elementAt(position, extent, count)), element);
    }

    void movingAcrossTheBarReportsEachNewElement()
    {
        IntensityBar bar(nullptr);
        bar.resize(512, 32);
        std::vector<uint32_t> counts(256), maxima(256);
        for (uint32_t i = 0; i < 256; ++i) {
            counts[i] = 10 * i;
            maxima[i] = 1000 + i;
        }
        bar.dataChanged(counts, maxima);
        rendered(&bar);  // the orientation is the one of the last paint
        QSignalSpy changed(&bar, &IntensityBar::elemChanged);
        QVERIFY(bar.hasMouseTracking());

        moveTo(&bar, 1, 10);  // still element 0: nothing new
        QCOMPARE(changed.count(), 0);
        moveTo(&bar, 2, 10);
        moveTo(&bar, 3, 10);  // same cell
        moveTo(&bar, 4, 10);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0), args(1, 10, 1001));
        QCOMPARE(changed.at(1), args(2, 20, 1002));

        changed.clear();
        moveTo(&bar, 800, 10);  // dragged past the right edge
        moveTo(&bar, 512, 10);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), args(255, 2550, 1255));
        moveTo(&bar, -40, 10);  // past the left edge
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1), args(0, 0, 1000));
    }

    void verticalBarMapsTheHeight()
    {
        IntensityBar bar(nullptr);
        bar.resize(32, 480);
        bar.dataChanged({1, 2, 3, 4, 5, 6, 7, 8});
        rendered(&bar);
        QSignalSpy changed(&bar, &IntensityBar::elemChanged);
        moveTo(&bar, 400, 179);  // x is ignored; y 179 lies in cell 2 (120..179)
        moveTo(&bar, 5, 420);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0), args(2, 3, 0));
        QCOMPARE(changed.at(1), args(7, 8, 0));
    }

    void releasingTheButtonClicksTheLastElementMovedTo()
    {
        IntensityBar bar(nullptr);
        bar.resize(512, 32);
        bar.dataChanged(std::vector<uint32_t>(256, 7));
        rendered(&bar);
        QSignalSpy clicked(&bar, &IntensityBar::elemClicked);
        moveTo(&bar, 102.2, 16);
        // The release position is not used: the last move chose the element.
        QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(400, 16));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0), args(51, 7, 0));
    }

    void releaseWithoutDataClicksNothing()
    {
        IntensityBar bar(nullptr);
        bar.resize(512, 32);
        QSignalSpy clicked(&bar, &IntensityBar::elemClicked);
        QSignalSpy changed(&bar, &IntensityBar::elemChanged);
        moveTo(&bar, 100, 16);
        QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 16));
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void newDataKeepsTheSelectionWhileItExists()
    {
        IntensityBar bar(nullptr);
        QSignalSpy changed(&bar, &IntensityBar::elemChanged);
        bar.dataChanged(std::vector<uint32_t>(256, 1));
        bar.setActiveElem(200);
        changed.clear();

        bar.dataChanged(std::vector<uint32_t>(256, 4), {9, 9});  // maxima padded with zeros
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), args(200, 4, 0));

        // Fewer elements than the selection: the last one becomes active.
        bar.dataChanged({5, 6, 7}, {50, 60, 70, 80, 90});
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1), args(2, 7, 70));

        // No elements: nothing is emitted, and the selection waits for the
        // next data (a frame without histograms must not choose pixel 0).
        bar.dataChanged(std::vector<uint32_t>{});
        QCOMPARE(changed.count(), 2);
        bar.dataChanged({11, 12, 13, 14});
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(2), args(2, 13, 0));
    }

    void anEmptyBarKeepsTheSelectionForItsFirstData()
    {
        // The window selects the restored pixel before any data arrived.
        IntensityBar bar(nullptr);
        QSignalSpy changed(&bar, &IntensityBar::elemChanged);
        bar.setActiveElem(42);
        QCOMPARE(changed.count(), 0);
        bar.dataChanged(std::vector<uint32_t>(256, 7));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), args(42, 7, 0));
        QVERIFY(!bar.changeFromPointer());
    }

    void onlyPointerMovesAreMarkedAsSuch()
    {
        IntensityBar bar(nullptr);
        bar.resize(512, 32);
        bar.dataChanged(std::vector<uint32_t>(256, 1));
        QList<bool> fromPointer;
        connect(&bar, &IntensityBar::elemChanged, &bar,
                [&] { fromPointer << bar.changeFromPointer(); });
        bar.setActiveElem(10);
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 16), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&bar, &move);
        bar.dataChanged(std::vector<uint32_t>(256, 2));
        QCOMPARE(fromPointer, (QList<bool>{false, true, false}));
        QVERIFY(!bar.changeFromPointer());
    }

    void setActiveElemIgnoresIndicesPastTheEnd()
    {
        IntensityBar bar(nullptr);
        bar.dataChanged(std::vector<uint32_t>(256, 3), std::vector<uint32_t>(256, 30));
        QSignalSpy changed(&bar, &IntensityBar::elemChanged);
        bar.setActiveElem(300);
        bar.setActiveElem(256);
        QCOMPARE(changed.count(), 0);
        bar.setActiveElem(255);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), args(255, 3, 30));
        // The ignored index did not move the selection either.
        QSignalSpy clicked(&bar, &IntensityBar::elemClicked);
        bar.setActiveElem(400);
        QTest::mouseRelease(&bar, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0), args(255, 3, 30));
    }
};

QTEST_MAIN(IntensityBarTest)
#include "test_tessiva_form_intensitybar.moc"
