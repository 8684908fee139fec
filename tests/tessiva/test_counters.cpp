// Tessiva's intensity counters on the simulated board: the read-out of the
// status poll shown on both bars with its two figures, the intensity run
// stripped to sums and counts per cycle, its file, and runs that come back
// short.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "acqtestsupport.h"
#include "board.h"
#include "counterdata.h"
#include "intensitybar.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "windowtest.h"
#include "unit_counters.h"

using namespace acqtest;

namespace {

constexpr uint32_t windowLength = 5000;   // Intensity/Length of the settings

uint64_t windowsAnswered(uint8_t target)
{
    return dynamic_cast<const sim::CounterUnit &>(*sim::board().unit(target)).windowsAnswered();
}

std::vector<uint32_t> pixelWindow(uint64_t index)
{
    return sim::counterWindowWords(256, windowLength, sim::board().config().seed, index);
}

// What a bar shows for an element: selecting it reports its value.
uint32_t shownValue(IntensityBar *bar, uint32_t element)
{
    QSignalSpy spy(bar, &IntensityBar::elemChanged);
    bar->setActiveElem(element);
    if (spy.size() != 1)
        qFatal("element %u is not on the bar", element);
    return spy.first().at(1).value<uint32_t>();
}

// The median over the pixels, the way the status line reports it.
double median(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return double(v[128]);
}

// IN bytes the board may still deliver from now on; past them every IN
// transfer waits for its timeout.
void allowInWords(uint64_t words)
{
    sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + int64_t(4 * words);
}

}  // namespace

class TestCounters : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pollShowsBothUnitsAndTheMedians();
    void shortReadoutStopsAndKeepsTheBars_data();
    void shortReadoutStopsAndKeepsTheBars();
    void runKeepsSumsAndCountsOfEachCycle();
    void shortRunKeepsNothing_data();
    void shortRunKeepsNothing();
    void runWithoutDeviceKeepsNothing();

private:
    std::unique_ptr<MainWindow> build(const Keys &overrides = {});
    QByteArray saveAs(MainWindow &w, const QString &name, bool binary);

};

void TestCounters::initTestCase()
{
    // The bars' signals carry uint32_t, which a spy can only record once
    // the type is known by that name.
    qRegisterMetaType<uint32_t>("uint32_t");
}

void TestCounters::init()
{
    QVERIFY(enterWorkspace());
}

void TestCounters::cleanup()
{
    leaveWorkspace();
}

std::unique_ptr<MainWindow> TestCounters::build(const Keys &overrides)
{
    writeSettings(path("in.ini"), work->path(), overrides);
    auto w = std::make_unique<MainWindow>(path("in.ini"), QString());
    stopTimers(*w);
    sim::board().trace().clear();
    return w;
}

QByteArray TestCounters::saveAs(MainWindow &w, const QString &name, bool binary)
{
    widget<QCheckBox>(w, "checkIntBinary")->setChecked(binary);
    answerer->choose(path(name));
    widget<QPushButton>(w, "intSaveButton")->click();
    return contents(path(name));
}

void TestCounters::pollShowsBothUnitsAndTheMedians()
{
    auto w = build();
    const uint64_t pixelIndex = windowsAnswered(5);
    const uint64_t auxIndex = windowsAnswered(6);
    CerrCapture cerr;
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    QVERIFY2(cerr.text().find("intensit") == std::string::npos, cerr.text().c_str());
    QCOMPARE(blocksEqualTo(5, {0x05000001u, 0x10000000u}), 1);
    QCOMPARE(blocksEqualTo(6, {0x06000001u, 0x10000000u}), 1);
    QCOMPARE(sim::board().inAvailable(), size_t(0));

    const std::vector<uint32_t> pixels = pixelWindow(pixelIndex);
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    for (uint32_t p : {0u, 77u, 128u, 255u})
        QCOMPARE(shownValue(bar, p), pixels[256 + p]);
    // The eight values of the second unit are its counts, not its sums.
    const std::vector<uint32_t> aux =
        sim::counterWindowWords(8, windowLength, sim::board().config().seed, auxIndex);
    auto *vertical = widget<IntensityBar>(*w, "verticalIntensity");
    for (uint32_t k = 0; k < 8; ++k)
        QCOMPARE(shownValue(vertical, k), aux[8 + k]);

    // Selecting an element wrote the status line with this read-out's
    // figures: medians of sum / (count + 1) (shown x 10 ns) and count + 1.
    std::vector<uint64_t> quotients, incremented;
    for (size_t p = 0; p < 256; ++p) {
        incremented.push_back(uint64_t(pixels[256 + p]) + 1);
        quotients.push_back(pixels[p] / incremented.back());
    }
    QString line;
    for (QLabel *label : w->statusBar()->findChildren<QLabel *>())
        if (label->text().startsWith("Average pulselength"))
            line = label->text();
    const QString expected = QStringLiteral("Average pulselength: %1ns, Average intensity: %2,")
                                 .arg(QString::number(10 * median(quotients), 'g', 6),
                                      QString::number(median(incremented), 'g', 6));
    QVERIFY2(line.startsWith(expected), qPrintable(line + " / " + expected));
    QVERIFY(median(quotients) > 0);
}

void TestCounters::shortReadoutStopsAndKeepsTheBars_data()
{
    QTest::addColumn<int>("allowed");
    QTest::addColumn<QString>("message");
    QTest::newRow("sums short") << 100 << "Error reading intensities 1.";
    QTest::newRow("counts short") << 300 << "Error reading intensities 2.";
    QTest::newRow("no cycle word") << 512 << "Error reading intensity cycle count.";
    QTest::newRow("second unit short") << 513 + 5 << "Error reading intensities 1.";
    QTest::newRow("second unit's counts short") << 513 + 12 << "Error reading intensities 2.";
    QTest::newRow("second unit's cycle word") << 513 + 16
                                              << "Error reading intensity cycle count.";
}

void TestCounters::shortReadoutStopsAndKeepsTheBars()
{
    QFETCH(int, allowed);
    QFETCH(QString, message);
    auto w = build();
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    auto *vertical = widget<IntensityBar>(*w, "verticalIntensity");
    QSignalSpy barData(bar, &IntensityBar::elemChanged);
    QSignalSpy verticalData(vertical, &IntensityBar::elemChanged);

    // The poll reads the three words of the clock status first.
    allowInWords(3 + uint64_t(allowed));
    CerrCapture cerr;
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    const std::string err = cerr.text();
    QVERIFY2(cerr.has(message.toStdString()), err.c_str());
    // One message, and the read-out ended with it.
    QCOMPARE(std::count(err.begin(), err.end(), '\n'), 1L);
    // A poll that failed anywhere shows nothing of it: the pixel counters
    // that came whole are not shown either.
    QCOMPARE(barData.size(), 0);
    QCOMPARE(verticalData.size(), 0);
}

void TestCounters::runKeepsSumsAndCountsOfEachCycle()
{
    auto w = build({{"Intensity/Cycles", 2}});
    auto *save = widget<QPushButton>(*w, "intSaveButton");
    QVERIFY(!save->isEnabled());
    const uint64_t first = windowsAnswered(5);

    CerrCapture cerr;
    widget<QPushButton>(*w, "intRunButton")->click();
    QVERIFY2(cerr.text().find("Error") == std::string::npos, cerr.text().c_str());
    QCOMPARE(blocksEqualTo(5, {0x05000006u, 0x30000008u, 0u, 0x40000000u, 0u, 0x40000000u, 0u}),
             1);
    QCOMPARE(sim::board().inAvailable(), size_t(0));
    // The configuration goes out again after the run: the unit is back in
    // counting mode for the poll.
    const auto blocks = sim::board().trace().blocks(5);
    QCOMPARE(blocks.back(), (std::vector<uint32_t>{0x05000001u, 0x60000000u | (windowLength - 2)}));
    QVERIFY(save->isEnabled());

    // Cycle k is the (k + 1)-th window after the answer to the start,
    // without its cycle word.
    std::vector<uint32_t> expected;
    for (uint64_t k = 0; k < 2; ++k) {
        const std::vector<uint32_t> window = pixelWindow(first + 1 + k);
        expected.insert(expected.end(), window.begin(), window.end() - 1);
    }
    QCOMPARE(expected.size(), size_t(1024));

    const QByteArray text = saveAs(*w, "run.txt", false);
    QCOMPARE(text, textOf(expected, false));
    QCOMPARE(text.count('\n'), 1024);
    QVERIFY2(answerer->seen.last().proposedFile.startsWith(work->path() + "/int_"),
             qPrintable(answerer->seen.last().proposedFile));
    QVERIFY(answerer->seen.last().proposedFile.endsWith(".txt"));
    QCOMPARE(saveAs(*w, "run.dat", true), binaryOf(expected));
    QVERIFY(answerer->seen.last().proposedFile.endsWith(".dat"));
}

void TestCounters::shortRunKeepsNothing_data()
{
    QTest::addColumn<int>("allowed");   // words the board still sends of the run
    QTest::addColumn<int>("whole");     // cycles that arrived whole
    QTest::newRow("one cycle short") << 3 * 513 + 100 << 2;
    QTest::newRow("last word missing") << 4 * 513 - 1 << 2;
    QTest::newRow("only the answer to the start") << 513 << 0;
}

// A run whose answer came back short failed: nothing of it is kept, the
// Save button is disabled, and the page says what arrived.
void TestCounters::shortRunKeepsNothing()
{
    QFETCH(int, allowed);
    QFETCH(int, whole);
    auto w = build({{"Intensity/Cycles", 3}});
    auto *save = widget<QPushButton>(*w, "intSaveButton");
    // A complete run first: its words must not survive the short one.
    widget<QPushButton>(*w, "intRunButton")->click();
    QVERIFY(save->isEnabled());

    allowInWords(uint64_t(allowed));
    CerrCapture cerr;
    widget<QPushButton>(*w, "intRunButton")->click();
    QVERIFY2(cerr.has("Error: Only " + std::to_string(allowed)
                      + " words received, instead of 2052"),
             cerr.text().c_str());
    QVERIFY2(cerr.has("Nothing of the intensity run is kept: nothing to save."),
             cerr.text().c_str());
    QVERIFY(!save->isEnabled());
    // The page shows it, as the acquisition run does: a Debug-log line and
    // the warning mark on the button that was pressed. The cause is the
    // link's.
    auto *run = widget<QPushButton>(*w, "intRunButton");
    const QString log = widget<QPlainTextEdit>(*w, "USBlist")->toPlainText();
    QVERIFY2(log.contains("Error: Incomplete intensity run (")
                 && log.contains(QString("): %1 of 2052 words arrived; %2 of 3 cycles arrived "
                                         "whole; nothing to save.")
                                     .arg(allowed)
                                     .arg(whole)),
             qPrintable(log));
    QVERIFY(!run->icon().isNull());

    // A whole run clears the mark. The board still holds the rest of the
    // short run's answer: "Reset connection" drops it.
    sim::board().config().inTimeoutAfterBytes = -1;
    widget<QPushButton>(*w, "usbResetButton")->click();
    run->click();
    QVERIFY(run->icon().isNull());
    QVERIFY(save->isEnabled());
}

void TestCounters::runWithoutDeviceKeepsNothing()
{
    sim::SimConfig config;
    config.devicePresent = false;
    sim::reset(config);
    answerer->press(QMessageBox::Yes);
    auto w = build();
    CerrCapture cerr;
    widget<QPushButton>(*w, "intRunButton")->click();
    QVERIFY2(cerr.has("Error: Only 0 words received, instead of 1026"), cerr.text().c_str());
    QVERIFY(sim::board().trace().entries().empty());
    QVERIFY(!widget<QPushButton>(*w, "intSaveButton")->isEnabled());
}

QTEST_MAIN(TestCounters)

#include "test_counters.moc"
