// What Tessiva's preview shows and writes: the hist file, the totals handed
// to the intensity bar, mouse-over selection, the plot's axes, and real
// frames with the laser peak.
#include "previewtest.h"

using namespace previewtest;

class TestPreviewPlot : public PreviewWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterPreviewWorkspace()); }
    void cleanup() { leaveWorkspace(); }

    void histFileInBothMemoryModes();
    void intensityBarGetsTotalsAndPeaks();
    void mouseOverSelectsThePixel();
    void plotSetUpAndAxisClamps();
    void realFramesShowTheLaserPeak();
};

void TestPreviewPlot::histFileInBothMemoryModes()
{
    auto w = build({{"Preview/Persistence", 2}});
    ScriptedEngine *engine = scriptEngine();
    // Distinct words; bit 31 set on every third, as the engine flags slots.
    engine->wordOf = [](size_t k, size_t i) {
        return uint32_t((i * 2654435761u + k) & 0x7FFFFFFF) | (i % 3 == 0 ? 0x80000000u : 0);
    };
    auto *start = widget<QPushButton>(*w, "startPreviewButton");

    // Histogram mode, two frames held: each bin the mean of the two, low
    // half of each word first, histogram 0 first.
    start->click();
    start->click();
    const uint32_t words = lastFrameWords();
    QCOMPARE(words, 71680u);
    answerer->choose(path("sub/bins.txt"));
    QVERIFY(QDir(work->path()).mkdir("sub"));
    widget<QPushButton>(*w, "savePreviewButton")->click();
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen[0].title, QString("Choose save file name"));
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(work->path())
                                + "/hist_\\d{6}_\\d{6}\\.txt$")
                 .match(answerer->seen[0].proposedFile).hasMatch(),
             qPrintable(answerer->seen[0].proposedFile));
    QStringList lines = fileLines(path("sub/bins.txt"));
    QCOMPARE(lines.size(), int(2 * words));
    for (size_t i = 0; i < 2 * size_t(words); ++i) {
        const auto entry = [&](size_t k) {
            const uint32_t word = engine->wordOf(k, i / 2);
            return double(i % 2 ? word >> 16 : word & 0xFFFF);
        };
        const QString expected = QString::number((entry(0) + entry(1)) / 2, 'g', 15);
        if (lines[int(i)] != expected)
            QFAIL(qPrintable(QString("line %1: %2 instead of %3").arg(i + 1).arg(lines[int(i)], expected)));
    }

    // Last timestamps: one value per word, bit 31 dropped. The new
    // persistence restarts the window; one frame held.
    widget<QComboBox>(*w, "memoryModeCombo")->setCurrentIndex(1);
    widget<QSpinBox>(*w, "persistenceField")->setValue(1);
    start->click();
    const uint32_t stamps = lastFrameWords();
    QVERIFY(stamps > 0);
    const size_t k = engine->starts.size() - 1;
    // The file dialog now opens in the directory chosen last.
    answerer->choose(path("sub/stamps.txt"));
    widget<QPushButton>(*w, "savePreviewButton")->click();
    QVERIFY(answerer->seen[1].proposedFile.startsWith(path("sub") + "/hist_"));
    lines = fileLines(path("sub/stamps.txt"));
    QCOMPARE(lines.size(), int(stamps));
    for (size_t i = 0; i < stamps; ++i) {
        const QString expected = QString::number(engine->wordOf(k, i) & 0x7FFFFFFF);
        if (lines[int(i)] != expected)
            QFAIL(qPrintable(QString("line %1: %2 instead of %3").arg(i + 1).arg(lines[int(i)], expected)));
    }
    // The plot of a timestamp histogram shows the same values.
    const Plotted p = plotted(*w);
    QCOMPARE(p.keys.size(), size_t(stamps / 256));
    QCOMPARE(p.values[1], double(engine->wordOf(k, 1) & 0x7FFFFFFF));

    // A cancelled dialog writes nothing.
    answerer->cancel();
    widget<QPushButton>(*w, "savePreviewButton")->click();
    QCOMPARE(QDir(path("sub")).entryList(QDir::Files).size(), 2);
}

void TestPreviewPlot::intensityBarGetsTotalsAndPeaks()
{
    auto w = build();
    ScriptedEngine *engine = scriptEngine();
    // Histogram h: every bin 1, bin (3 h) mod 560 holds 2 + h mod 50.
    engine->entryOf = [](size_t, size_t i) {
        const size_t h = i / 560, j = i % 560;
        return uint16_t(j == (3 * h) % 560 ? 2 + h % 50 : 1);
    };
    widget<QPushButton>(*w, "startPreviewButton")->click();

    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    QSignalSpy spy(bar, &IntensityBar::elemChanged);
    std::vector<double> totals;
    for (uint32_t h = 0; h < 256; ++h) {
        bar->setActiveElem(h);
        QCOMPARE(spy.size(), int(h + 1));
        const QList<QVariant> args = spy.at(int(h));
        QCOMPARE(args.at(0).toInt(), int(h));
        QCOMPARE(args.at(1).value<uint32_t>(), uint32_t(559 + 2 + h % 50));
        QCOMPARE(args.at(2).value<uint32_t>(), uint32_t((3 * h) % 560));
        totals.push_back(559 + 2 + h % 50);
    }

    // The statistics line of the element selected in histField.
    double mean = 0;
    for (double t : totals)
        mean += t;
    mean /= 256;
    double s = 0;
    for (double t : totals)
        s += (t - mean) * (t - mean);
    const double deviation = std::sqrt(s / (256 - 1.0001));
    widget<QSpinBox>(*w, "histField")->setValue(12);
    QCOMPARE(spy.last().at(0).toInt(), 12);
    QString line;
    for (QLabel *label : w->statusBar()->findChildren<QLabel *>())
        if (label->text().startsWith("Average pulselength: "))
            line = label->text();
    const QRegularExpression expected(
        "^Average pulselength: [-0-9.e+]+ns, Average intensity: "
        + QRegularExpression::escape(g6(mean)) + ", std. dev.: "
        + QRegularExpression::escape(g6(deviation))
        + "; Histogram: 12, Intensity 573, Maximum 36$");
    QVERIFY2(expected.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(plotTitle(*w)->text(), QString("Histogram Channel 12 (Original)"));

    // In a timestamp mode no totals go to the bar: it keeps what it had.
    widget<QComboBox>(*w, "memoryModeCombo")->setCurrentIndex(1);
    engine->entryOf = [](size_t, size_t) { return uint16_t(7); };
    widget<QPushButton>(*w, "startPreviewButton")->click();
    bar->setActiveElem(40);
    QCOMPARE(spy.last().at(1).value<uint32_t>(), uint32_t(559 + 2 + 40));
}

void TestPreviewPlot::mouseOverSelectsThePixel()
{
    auto w = build({{"Preview/FollowMouse", true}});
    scriptEngine();
    widget<QPushButton>(*w, "startPreviewButton")->click();   // the bar gets 256 totals
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    auto *hist = widget<QSpinBox>(*w, "histField");
    const double cell = double(bar->width()) / 256;
    QMouseEvent move(QEvent::MouseMove, QPointF(100.5 * cell, bar->height() / 2.0), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QCOMPARE(hist->value(), 100);
    QCOMPARE(plotTitle(*w)->text(), QString("Histogram Channel 100 (Original)"));

    // Without "Change on mouseover" the pointer only updates the line.
    widget<QCheckBox>(*w, "checkMouseOver")->setChecked(false);
    QMouseEvent other(QEvent::MouseMove, QPointF(30.5 * cell, bar->height() / 2.0), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &other);
    QCOMPARE(hist->value(), 100);
}

void TestPreviewPlot::plotSetUpAndAxisClamps()
{
    auto w = build();
    QCustomPlot *plot = widget<QCustomPlot>(*w, "histogramPlot");
    QCOMPARE(plot->graphCount(), 1);
    QCPGraph *graph = plot->graph(0);
    QCOMPARE(graph->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(graph->scatterStyle().shape(), QCPScatterStyle::ssCircle);
    QCOMPARE(graph->scatterStyle().size(), 3.0);
    QCOMPARE(graph->scatterStyle().pen().color(), QColor(Qt::blue));
    QCOMPARE(graph->scatterStyle().brush().color(), QColor(Qt::blue));
    QVERIFY(plot->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(plot->interactions().testFlag(QCP::iRangeZoom));
    QCOMPARE(plot->xAxis->label(), QString("Bin"));
    QCOMPARE(plot->yAxis->label(), QString("Counts"));
    QCPItemText *title = plotTitle(*w);
    QVERIFY(title);
    QCOMPARE(title->text(), QString("Histogram"));
    QCOMPARE(title->font().pointSize(), 17);
    QCOMPARE(int(title->positionAlignment()), 0x3F);
    QCOMPARE(title->position->type(), QCPItemPosition::ptAxisRectRatio);
    QCOMPARE(title->position->coords(), QPointF(0.5, 0));
    // A restored range is clamped like any other, also the stored 0 .. 65536
    // that equals the set-up's own: the result must not depend on the range
    // shown before the read.
    QCOMPARE(plot->yAxis->range().upper, 65535.0);
    QCOMPARE(plot->xAxis->range().upper, 560.0);
    plot->yAxis->setRange(0, 65536.5);
    QCOMPARE(plot->yAxis->range().upper, 65535.0);

    struct Case {
        int mode;
        QCPAxis *axis;
        QCPRange set;
        QCPRange shown;
    };
    const Case cases[] = {
        {0, plot->xAxis, QCPRange(-50, 5000), QCPRange(0, 1024)},
        {0, plot->yAxis, QCPRange(-5, 1e6), QCPRange(0, 65535)},
        {0, plot->xAxis, QCPRange(10, 10.25), QCPRange(10, 11)},
        {1, plot->xAxis, QCPRange(0, 600), QCPRange(0, 512)},
        {1, plot->yAxis, QCPRange(0, 1e9), QCPRange(0, 268435455)},
        {2, plot->yAxis, QCPRange(-3, 100), QCPRange(0, 100)},
    };
    auto *mode = widget<QComboBox>(*w, "memoryModeCombo");
    for (const Case &c : cases) {
        mode->setCurrentIndex(c.mode);
        c.axis->setRange(c.set);
        QCOMPARE(c.axis->range().lower, c.shown.lower);
        QCOMPARE(c.axis->range().upper, c.shown.upper);
    }

    // Reset display: the whole histogram, two bins per word (the length may
    // have followed the timestamp modes' limit).
    scriptEngine();
    mode->setCurrentIndex(0);
    widget<QPushButton>(*w, "startPreviewButton")->click();
    plot->xAxis->setRange(3, 7);
    widget<QPushButton>(*w, "resetDisplayButton")->click();
    QCOMPARE(plot->xAxis->range().lower, 0.0);
    QCOMPARE(plot->xAxis->range().upper, 2.0 * (lastFrameWords() / 256));
    QCOMPARE(plot->yAxis->range().upper, 65535.0);
    QCOMPARE(title->font().pointSize(), 12);
    // Timestamps: one point per word.
    mode->setCurrentIndex(1);
    widget<QPushButton>(*w, "startPreviewButton")->click();
    widget<QPushButton>(*w, "resetDisplayButton")->click();
    QCOMPARE(plot->xAxis->range().upper, double(std::min(lastFrameWords() / 256, 512u)));
    QCOMPARE(plot->yAxis->range().upper, 268435455.0);
}

void TestPreviewPlot::realFramesShowTheLaserPeak()
{
    // The simulated engine itself: each pixel's peak sits where the board
    // model puts it; the totals follow the light across the sensor; every
    // frame enters the density data.
    auto w = build({{"Acquisition/Length", 5000000}});
    auto *frames = widget<QSpinBox>(*w, "statsDisplay");
    const int before = frames->value();
    CerrCapture cerr;
    widget<QPushButton>(*w, "startPreviewButton")->click();
    QCOMPARE(QString::fromStdString(cerr.text()), QString());
    QCOMPARE(frames->value(), before + 1);

    auto *hist = widget<QSpinBox>(*w, "histField");
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    QSignalSpy spy(bar, &IntensityBar::elemChanged);
    for (int pixel : {77, 128, 255, 0}) {
        hist->setValue(pixel);
        const Plotted p = plotted(*w);
        QCOMPARE(p.values.size(), size_t(560));
        const size_t peak = size_t(std::max_element(p.values.begin(), p.values.end()) - p.values.begin());
        QVERIFY2(std::fabs(double(peak) - sim::laserPeakBin(sim::board().config().seed, pixel, 560)) <= 3,
                 qPrintable(QString("pixel %1 peaks at %2").arg(pixel).arg(peak)));
        QCOMPARE(spy.last().at(2).value<uint32_t>(), uint32_t(peak));
    }
    hist->setValue(128);
    const uint32_t centre = spy.last().at(1).value<uint32_t>();
    hist->setValue(0);
    QVERIFY(centre > 3 * spy.last().at(1).value<uint32_t>());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestPreviewPlot test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preview_plot.moc"
