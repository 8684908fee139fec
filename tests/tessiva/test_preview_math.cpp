// The preview's pure work without a window: folding frames with persistence
// (and what happens when memory runs out), density data, totals and peaks,
// the plotted points, the hist file's text, the timer interval and the axis
// clamps.
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <set>

#include "previewmath.h"

using namespace previewmath;

namespace {

constexpr size_t kEntries = 262144;

// A full-size frame buffer whose first entries are given, the rest zero.
std::vector<uint16_t> frameOf(std::initializer_list<uint16_t> head)
{
    std::vector<uint16_t> f(kEntries, 0);
    std::copy(head.begin(), head.end(), f.begin());
    return f;
}

// A frame whose entry i is (i * step + offset) & 0xFFFF, so every frame
// differs and sums wrap the 16-bit range.
std::vector<uint16_t> rampFrame(uint32_t step, uint32_t offset)
{
    std::vector<uint16_t> f(kEntries);
    for (size_t i = 0; i < kEntries; ++i)
        f[i] = uint16_t(i * step + offset);
    return f;
}

// Allocations of held frames, counted; fails from the given count on.
size_t allocations = 0;
size_t failFrom = std::numeric_limits<size_t>::max();

std::vector<uint16_t> countingAllocator(size_t entries)
{
    if (allocations >= failFrom)
        throw std::bad_alloc();
    ++allocations;
    return std::vector<uint16_t>(entries);
}

void resetAllocator(size_t failAt = std::numeric_limits<size_t>::max())
{
    allocations = 0;
    failFrom = failAt;
}

std::string printfG15(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

}  // namespace

class TestPreviewMath : public QObject {
    Q_OBJECT

private slots:
    void geometry();
    void depthOneShowsTheRawFrame();
    void persistenceKeepsTheLastFramesInReusedBuffers();
    void averageOverThreeHeldFrames();
    void aFrameOfAnotherLayoutRestartsTheWindow();
    void memoryShortageShrinksTheWindow();
    void densityAddsOnlyTheFrame();
    void totalsAndPeaks();
    void totalsStayInsideTheBuffers();
    void plottedPoints();
    void histFileLinesAndOrder();
    void valuesPrintLikePrintfG15();
    void timerInterval_data();
    void timerInterval();
    void axisClamp_data();
    void axisClamp();
};

void TestPreviewMath::geometry()
{
    QCOMPARE(histogramEntries(131072, 256), size_t(1024));
    QCOMPARE(histogramEntries(71680, 256), size_t(560));
    QCOMPARE(histogramEntries(131072, 3), size_t(87380));   // integer division first
    QCOMPARE(histogramEntries(100, 0), size_t(0));
    QCOMPARE(frameEntries(71680, kEntries), size_t(143360));
    QCOMPARE(frameEntries(200000, kEntries), kEntries);
    QCOMPARE(persistenceDivisor(1, 7), 1.0);
    QCOMPARE(persistenceDivisor(5, 3), 3.0);
    QCOMPARE(persistenceDivisor(5, 0), 1.0);
}

void TestPreviewMath::depthOneShowsTheRawFrame()
{
    std::vector<uint32_t> display(kEntries, 99);
    std::deque<std::vector<uint16_t>> held(2, std::vector<uint16_t>(10, 1));
    const auto f = rampFrame(7, 3);
    foldFrame(f, 100, 1, display, held);
    // The whole buffer, widened; the held frames are not touched.
    for (size_t i : {size_t(0), size_t(99), size_t(100), kEntries - 1})
        QCOMPARE(display[i], uint32_t(f[i]));
    QCOMPARE(held.size(), size_t(2));
}

void TestPreviewMath::persistenceKeepsTheLastFramesInReusedBuffers()
{
    const size_t used = 2 * 71680;
    std::vector<uint32_t> display(kEntries, 0);
    std::deque<std::vector<uint16_t>> held;
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t k = 1; k <= 5; ++k)
        frames.push_back(rampFrame(k * 4099, k * 60000));

    resetAllocator();
    std::set<const uint16_t *> buffers;
    for (size_t k = 0; k < 5; ++k) {
        const FoldResult r = foldFrame(frames[k], used, 3, display, held, countingAllocator);
        QCOMPARE(r.depth, std::min<size_t>(k + 1, 3));
        QVERIFY(!r.depthReduced && !r.restarted);
        buffers.insert(held.front().data());
    }
    // Three copies were made; frames 4 and 5 went into the oldest buffers.
    QCOMPARE(allocations, size_t(3));
    QCOMPARE(buffers.size(), size_t(3));
    // F3 + F4 + F5 over the frame, F5 at the front, only the used entries kept.
    for (size_t i = 0; i < used; ++i) {
        const uint32_t sum = uint32_t(frames[2][i]) + frames[3][i] + frames[4][i];
        if (display[i] != sum)
            QFAIL(qPrintable(QString("entry %1: %2 instead of %3").arg(i).arg(display[i]).arg(sum)));
    }
    QCOMPARE(display[used], 0u);
    QCOMPARE(held.size(), size_t(3));
    QCOMPARE(held[0], std::vector<uint16_t>(frames[4].begin(), frames[4].begin() + used));
    QCOMPARE(held[1], std::vector<uint16_t>(frames[3].begin(), frames[3].begin() + used));
    QCOMPARE(held[2], std::vector<uint16_t>(frames[2].begin(), frames[2].begin() + used));

    // A restart empties the window and the display.
    restartAccumulation(display, held);
    QVERIFY(held.empty());
    QCOMPARE(display[5], 0u);
}

void TestPreviewMath::averageOverThreeHeldFrames()
{
    // Persistence 5 after three frames: sums shown divided by 3.
    std::vector<uint32_t> display(kEntries, 0);
    std::deque<std::vector<uint16_t>> held;
    for (uint16_t v : {1, 2, 4})
        foldFrame(frameOf({v, uint16_t(10 * v), 0, 65535}), 8, 5, display, held);
    const double d = persistenceDivisor(5, held.size());
    const HistogramPoints p = histogramPoints(display, 0, 2, 4, HistogramMode, d);
    QCOMPARE(p.values, std::vector<double>({7 / 3.0, 70 / 3.0, 0, 65535}));
    QCOMPARE(p.keys, std::vector<double>({0, 1, 2, 3}));
}

void TestPreviewMath::aFrameOfAnotherLayoutRestartsTheWindow()
{
    std::vector<uint32_t> display(kEntries, 0);
    std::deque<std::vector<uint16_t>> held;
    foldFrame(frameOf({5, 5, 5, 5}), 4, 3, display, held);
    foldFrame(frameOf({5, 5, 5, 5}), 4, 3, display, held);
    const FoldResult r = foldFrame(frameOf({1, 2, 3, 4, 9, 9}), 6, 3, display, held);
    QVERIFY(r.restarted);
    QCOMPARE(r.depth, size_t(1));
    QCOMPARE(std::vector<uint32_t>(display.begin(), display.begin() + 7),
             std::vector<uint32_t>({1, 2, 3, 4, 9, 9, 0}));
}

void TestPreviewMath::memoryShortageShrinksTheWindow()
{
    // Room for two copies only, depth 4: the window stays at the two frames
    // it holds, reusing the oldest buffer.
    std::vector<uint32_t> display(kEntries, 0);
    std::deque<std::vector<uint16_t>> held;
    resetAllocator(2);
    std::vector<FoldResult> r;
    for (uint16_t v : {1, 2, 4, 8})
        r.push_back(foldFrame(frameOf({v}), 4, 4, display, held, countingAllocator));
    QVERIFY(!r[0].depthReduced && !r[1].depthReduced);
    QVERIFY(r[2].depthReduced);
    QCOMPARE(r[2].depth, size_t(2));
    QCOMPARE(held.size(), size_t(2));
    QCOMPARE(display[0], 4u + 8u);
    QCOMPARE(held.front()[0], uint16_t(8));

    // No copy at all: the display shows the frame as with depth 1.
    display.assign(kEntries, 0);
    held.clear();
    resetAllocator(0);
    const FoldResult none = foldFrame(frameOf({3, 4}), 4, 10, display, held, countingAllocator);
    QVERIFY(none.depthReduced);
    QCOMPARE(none.depth, size_t(1));
    QVERIFY(held.empty());
    QCOMPARE(display[1], 4u);
}

void TestPreviewMath::densityAddsOnlyTheFrame()
{
    const std::vector<uint16_t> frame = frameOf({1, 2, 3, 65535, 7, 7});
    std::vector<uint64_t> density(kEntries, 10);
    addToDensity(frame, 4, density);
    addToDensity(frame, 4, density);
    QCOMPARE(std::vector<uint64_t>(density.begin(), density.begin() + 5),
             std::vector<uint64_t>({12, 14, 16, 10 + 2 * 65535ull, 10}));
    // Shorter or empty density data (a correction switched on) are not
    // written past; longer ones (loaded data) only at the frame's entries.
    std::vector<uint64_t> none;
    addToDensity(frame, 4, none);
    QVERIFY(none.empty());
    std::vector<uint64_t> two(2, 0);
    addToDensity(frame, kEntries, two);
    QCOMPARE(two, std::vector<uint64_t>({1, 2}));
}

void TestPreviewMath::totalsAndPeaks()
{
    // Three histograms of 4 bins (frameWords 6): maxima at 1, tie at 0 and 3,
    // all zero.
    std::vector<uint32_t> display(kEntries, 0);
    const uint32_t bins[] = {1, 9, 3, 2, 5, 0, 0, 5, 0, 0, 0, 0};
    std::copy(std::begin(bins), std::end(bins), display.begin());
    const PreviewTotals t = previewTotals(display, 3, 6);
    QCOMPARE(t.totals.size(), size_t(256));
    QCOMPARE(std::vector<uint32_t>(t.totals.begin(), t.totals.begin() + 4),
             std::vector<uint32_t>({15, 10, 0, 0}));
    QCOMPARE(std::vector<uint32_t>(t.peaks.begin(), t.peaks.begin() + 4),
             std::vector<uint32_t>({1, 0, 0, 0}));
    QCOMPARE(t.mean, 25 / 3.0);
    const double s = std::pow(15 - 25 / 3.0, 2) + std::pow(10 - 25 / 3.0, 2) + std::pow(25 / 3.0, 2);
    QCOMPARE(t.deviation, std::sqrt(s / (3 - 1.0001)));

    // Maxima at bins 7 and 30 of a 1024-bin histogram: the first wins.
    std::vector<uint32_t> one(kEntries, 0);
    one[1024 + 7] = 40;
    one[1024 + 30] = 40;
    const PreviewTotals tie = previewTotals(one, 256, 131072);
    QCOMPARE(tie.peaks[1], 7u);
    QCOMPARE(tie.totals[1], 80u);

    // All-zero frame: everything 0. One histogram: no spread, not -0 or NaN.
    const PreviewTotals zero = previewTotals(std::vector<uint32_t>(kEntries, 0), 256, 131072);
    QCOMPARE(zero.totals, std::vector<uint32_t>(256, 0));
    QCOMPARE(zero.peaks, std::vector<uint32_t>(256, 0));
    QCOMPARE(zero.mean, 0.0);
    QCOMPARE(zero.deviation, 0.0);
    const PreviewTotals single = previewTotals(display, 1, 6);
    QCOMPARE(single.deviation, 0.0);
    QVERIFY(!std::signbit(single.deviation));
}

void TestPreviewMath::totalsStayInsideTheBuffers()
{
    // No histograms (every pixel masked): nothing is divided by zero.
    const PreviewTotals none = previewTotals(std::vector<uint32_t>(kEntries, 1), 0, 131072);
    QCOMPARE(none.mean, 0.0);
    QCOMPARE(none.deviation, 0.0);
    QCOMPARE(none.totals, std::vector<uint32_t>(256, 0));

    // Claimed geometry larger than the display: only what is there is read.
    std::vector<uint32_t> small(100, 1);
    const PreviewTotals cut = previewTotals(small, 300, 300000);
    QCOMPARE(cut.totals[0], 100u);
    QCOMPARE(cut.totals[1], 0u);
    QCOMPARE(cut.totals.size(), size_t(256));

    // Long persistence: a total past 32 bits stays at the top, not wrapped
    // round to a small number.
    std::vector<uint32_t> bright(kEntries, 655350000u);
    const PreviewTotals top = previewTotals(bright, 256, 131072);
    QCOMPARE(top.totals[0], std::numeric_limits<uint32_t>::max());
    QCOMPARE(top.peaks[0], 0u);
}

void TestPreviewMath::plottedPoints()
{
    std::vector<uint32_t> display(kEntries, 0);
    // Histogram 1 of 2 with frameWords 4 (4 entries each).
    display[4] = 0x1234;
    display[5] = 0x8005;     // bit 15 of the upper half is no part of a time
    display[6] = 6;
    display[7] = 1;
    const HistogramPoints ts = histogramPoints(display, 1, 2, 4, LastTimestamps, 2.0);
    QCOMPARE(ts.keys, std::vector<double>({0, 1}));
    QCOMPARE(ts.values, std::vector<double>({0x51234 / 2.0, (6 + 65536) / 2.0}));
    const HistogramPoints bins = histogramPoints(display, 1, 2, 4, HistogramMode, 1.0);
    QCOMPARE(bins.values, std::vector<double>({0x1234, 0x8005, 6, 1}));

    // Channels that are not in the frame show nothing.
    QVERIFY(histogramPoints(display, 2, 2, 4, HistogramMode, 1.0).keys.empty());
    QVERIFY(histogramPoints(display, 0, 0, 4, HistogramMode, 1.0).keys.empty());
    QVERIFY(histogramPoints(display, 255, 256, 200000, HistogramMode, 1.0).keys.empty());
    // A histogram that runs past the display is cut at its end.
    const HistogramPoints last = histogramPoints(display, 1, 2, 140000, HistogramMode, 1.0);
    QCOMPARE(last.keys.size(), kEntries - 140000);
}

void TestPreviewMath::histFileLinesAndOrder()
{
    // Two histograms of 4 entries (frameWords 4), histogram 0 first.
    std::vector<uint32_t> display(kEntries, 0);
    const uint32_t entries[] = {3, 5, 1, 0, 0x1234, 0x8005, 65535, 0x7FFF};
    std::copy(std::begin(entries), std::end(entries), display.begin());

    QCOMPARE(histFileText(display, 4, HistogramMode, 1.0),
             std::string("3\n5\n1\n0\n4660\n32773\n65535\n32767\n"));
    QCOMPARE(histFileText(display, 4, HistogramMode, 3.0),
             std::string("1\n1.66666666666667\n0.333333333333333\n0\n"
                         "1553.33333333333\n10924.3333333333\n21845\n10922.3333333333\n"));
    // Timestamp modes: one value per word, low entry + 15 upper bits.
    QCOMPARE(histFileText(display, 4, FirstTimestamps, 1.0),
             std::string("327683\n1\n332340\n2147483647\n"));
    QCOMPARE(histFileText(display, 4, LastTimestamps, 2.0),
             std::string("163841.5\n0.5\n166170\n1073741823.5\n"));

    // Never past the display, whatever frameWords claims.
    const std::string all = histFileText(display, 200000, HistogramMode, 1.0);
    QCOMPARE(size_t(std::count(all.begin(), all.end(), '\n')), kEntries);
    const std::string none = histFileText(display, 0, HistogramMode, 1.0);
    QVERIFY(none.empty());
}

void TestPreviewMath::valuesPrintLikePrintfG15()
{
    // The integer shortcut and the general path must agree with "%.15g"
    // (in the C locale; the hist file must not follow the user's locale).
    const double values[] = {0, 1, 3, 2.5, 1 / 3.0, 2 / 3.0, 65535, 4294967295.0,
                             655350000 / 7.0, 123456789012345.0, 1e15, 1e15 + 2,
                             1234567890123456789.0, 0.1, 1e-7, 12345.678901234567,
                             1099511627775.0, 268435455 / 10000.0};
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "C");
    for (double v : values)
        QCOMPARE(formatValue(v), printfG15(v));
    std::setlocale(LC_NUMERIC, saved.c_str());
    QCOMPARE(formatValue(1 / 3.0), std::string("0.333333333333333"));
    QCOMPARE(formatValue(2.5), std::string("2.5"));
}

void TestPreviewMath::timerInterval_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<qint64>("acqTime");
    QTest::addColumn<uint>("clockMHz");
    QTest::addColumn<qint64>("interval");
    QTest::newRow("1 Hz, one cycle") << 1 << qint64(1) << 100u << qint64(1000);
    QTest::newRow("5 Hz, 10 ms at 100 MHz") << 5 << qint64(1000000) << 100u << qint64(160);
    QTest::newRow("60 Hz") << 60 << qint64(1) << 133u << qint64(50);
    QTest::newRow("below the floor") << 5 << qint64(10000000) << 100u << qint64(50);
    // Computed unsigned, this would wrap round to about 4.3e9 ms.
    QTest::newRow("longest window at 80 MHz") << 1 << qint64(268435456) << 80u << qint64(50);
    QTest::newRow("integer divisions in order") << 3 << qint64(99999) << 80u << qint64(333 - 4);
    QTest::newRow("no clock") << 5 << qint64(1000000) << 0u << qint64(200);
    QTest::newRow("frequency 0") << 0 << qint64(1) << 100u << qint64(1000);
}

void TestPreviewMath::timerInterval()
{
    QFETCH(int, frequency);
    QFETCH(qint64, acqTime);
    QFETCH(uint, clockMHz);
    QFETCH(qint64, interval);
    QCOMPARE(qint64(previewIntervalMs(frequency, acqTime, clockMHz)), interval);
}

void TestPreviewMath::axisClamp_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("clampedLower");
    QTest::addColumn<double>("clampedUpper");
    QTest::newRow("zoomed out, bins") << -200.0 << 3000.0 << 1024.0 << 0.0 << 1024.0;
    QTest::newRow("zoomed out, timestamps") << -1.0 << 600.0 << 512.0 << 0.0 << 512.0;
    QTest::newRow("initial counts") << 0.0 << 65536.0 << 65535.0 << 0.0 << 65535.0;
    QTest::newRow("timestamp values") << 0.0 << 1e9 << 268435455.0 << 0.0 << 268435455.0;
    QTest::newRow("too narrow") << 10.0 << 10.25 << 1024.0 << 10.0 << 11.0;
    QTest::newRow("inside") << 5.0 << 500.0 << 1024.0 << 5.0 << 500.0;
}

void TestPreviewMath::axisClamp()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, limit);
    QFETCH(double, clampedLower);
    QFETCH(double, clampedUpper);
    const AxisRange r = clampAxisRange({lower, upper}, limit);
    QCOMPARE(r.lower, clampedLower);
    QCOMPARE(r.upper, clampedUpper);
    QCOMPARE(xAxisLimit(HistogramMode), 1024.0);
    QCOMPARE(xAxisLimit(FirstTimestamps), 512.0);
    QCOMPARE(yAxisLimit(HistogramMode), 65535.0);
    QCOMPARE(yAxisLimit(LastTimestamps), 268435455.0);
}

QTEST_APPLESS_MAIN(TestPreviewMath)
#include "test_preview_math.moc"
