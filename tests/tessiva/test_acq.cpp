// Tessiva's TDC data acquisition on the simulated board: the run and
// read-back blocks in the trace, the words the board sent as they land in
// the acquisition file (binary and both text layouts), and the runs that
// must not go out as asked.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <numeric>

#include <qcustomplot.h>

#include "acqtestsupport.h"
#include "board.h"
#include "framegen.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "windowtest.h"
#include "unit_tdc.h"

using namespace acqtest;

namespace {

const sim::TdcUnit &tdcUnit()
{
    return dynamic_cast<const sim::TdcUnit &>(*sim::board().unit(4));
}

// The words the board sent for its last start: rebuilt from the engine's
// kept configuration, which the generator turns into words the same way
// every time.
std::vector<uint32_t> lastStartWords(uint32_t words, uint32_t cycleWord, bool readBack)
{
    const sim::FrameRequest request{words, cycleWord, readBack, tdcUnit().startsAnswered() - 1};
    return sim::generateFrameWords(tdcUnit().state(), request, sim::board().config().seed,
                                   false);
}

uint32_t lastWaitCycleWord(uint32_t words, uint32_t cycleWord, bool readBack)
{
    const sim::FrameRequest request{words, cycleWord, readBack, tdcUnit().startsAnswered() - 1};
    return sim::waitCycleWord(tdcUnit().state(), request, sim::board().config().seed);
}

std::vector<uint32_t> runBlock(uint32_t words, uint32_t cycleWord)
{
    return {0x04000004u, 0xA0000000u | words, 0x10000000u, cycleWord, 0x30000000u};
}

int runBlocksSent()
{
    int n = 0;
    for (const auto &b : sim::board().trace().blocks(4))
        n += (b.size() == 5 && b[0] == 0x04000004u && b[4] == 0x30000000u) ? 1 : 0;
    return n;
}

}  // namespace

class TestAcq : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runSendsOneBlockAndSavesWhatArrived_data();
    void runSendsOneBlockAndSavesWhatArrived();
    void textLayoutFollowsTheModeWhenSaving();
    void runWithoutReadingBackReadsOnlyTheWaitWord();
    void runTooLargeForTheRequestIsRefused();
    void runWithoutDeviceKeepsNothingAndSaysSo();
    void shortRunKeepsNothingToSave();
    void runWhoseSettingsDidNotReachTheBoardIsNotStarted();
    void readBackShowsOneGroupAndRestoresTheSwitch();
    void readBackRestoresTheSwitchWithoutAClock();

private:
    std::unique_ptr<MainWindow> build(const Keys &overrides = {});
    // Saves through the Save button and the dialog; returns the file.
    QByteArray saveAs(MainWindow &w, const QString &name, bool binary);

};

void TestAcq::init()
{
    QVERIFY(enterWorkspace());
}

void TestAcq::cleanup()
{
    leaveWorkspace();
}

std::unique_ptr<MainWindow> TestAcq::build(const Keys &overrides)
{
    writeSettings(path("in.ini"), work->path(), overrides);
    auto w = std::make_unique<MainWindow>(path("in.ini"), QString());
    stopTimers(*w);
    sim::board().trace().clear();
    return w;
}

QByteArray TestAcq::saveAs(MainWindow &w, const QString &name, bool binary)
{
    widget<QCheckBox>(w, "checkBinary")->setChecked(binary);
    answerer->choose(path(name));
    widget<QPushButton>(w, "acqSaveButton")->click();
    return contents(path(name));
}

void TestAcq::runSendsOneBlockAndSavesWhatArrived_data()
{
    QTest::addColumn<Keys>("settings");
    QTest::addColumn<uint>("words");
    QTest::addColumn<uint>("cycleWord");
    QTest::addColumn<bool>("histogramMode");
    QTest::newRow("histogram, multiplexer switching")
        << Keys{{"Acquisition/Cycles", 2}} << 2u * 280 * 256 << 8u << true;
    QTest::newRow("last timestamps, one group")
        << Keys{{"Acquisition/Cycles", 3}, {"Acquisition/SwitchMux", false},
                {"Acquisition/Mux", 1}, {"Histogram/MemMode", 1}, {"Histogram/MemCount", 100}}
        << 3u * 100 * 64 << 3u << false;
    QTest::newRow("first timestamps, pixel 0 masked")
        << Keys{{"Acquisition/Cycles", 2}, {"Acquisition/Mask0", quint64(1)},
                {"Histogram/MemMode", 2}, {"Histogram/MemCount", 64}}
        << 2u * 64 * 255 << 8u << false;
}

void TestAcq::runSendsOneBlockAndSavesWhatArrived()
{
    QFETCH(Keys, settings);
    QFETCH(uint, words);
    QFETCH(uint, cycleWord);
    QFETCH(bool, histogramMode);
    auto w = build(settings);
    auto *save = widget<QPushButton>(*w, "acqSaveButton");
    QVERIFY(!save->isEnabled());

    CerrCapture cerr;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY2(cerr.text().find("Error") == std::string::npos, cerr.text().c_str());
    QCOMPARE(blocksEqualTo(4, runBlock(words, cycleWord)), 1);
    QCOMPARE(runBlocksSent(), 1);
    // Everything the board sent was taken, the wait-cycle word included.
    QCOMPARE(sim::board().inAvailable(), size_t(0));
    QVERIFY(save->isEnabled());

    const std::vector<uint32_t> sent = lastStartWords(words, cycleWord, false);
    QCOMPARE(sent.size(), size_t(words));
    // Real data, not a buffer of zeros that only has the right size.
    QVERIFY(std::accumulate(sent.begin(), sent.end(), uint64_t(0)) > 0);
    const double waitMs = lastWaitCycleWord(words, cycleWord, false) / 1000.0 / 100;
    QCOMPARE(widget<QLabel>(*w, "waitCyclesDisp")->text(),
             QStringLiteral("%1 ms").arg(waitMs, 0, 'f', 3));

    QCOMPARE(saveAs(*w, "run.dat", true), binaryOf(sent));
    QCOMPARE(answerer->seen.size(), 1);
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(work->path())
                                + "/acq_\\d{6}_\\d{6}\\.dat$")
                 .match(answerer->seen.last().proposedFile)
                 .hasMatch(),
             qPrintable(answerer->seen.last().proposedFile));

    // A file chosen in another directory: the next proposal is there.
    QVERIFY(QDir(work->path()).mkdir("sub"));
    QCOMPARE(saveAs(*w, "sub/run.txt", false), textOf(sent, histogramMode));
    QCOMPARE(saveAs(*w, "sub/again.txt", false), textOf(sent, histogramMode));
    QVERIFY2(answerer->seen.last().proposedFile.startsWith(path("sub/acq_")),
             qPrintable(answerer->seen.last().proposedFile));
    QVERIFY(answerer->seen.last().proposedFile.endsWith(".txt"));
}

void TestAcq::textLayoutFollowsTheModeWhenSaving()
{
    auto w = build();
    widget<QPushButton>(*w, "acqRunButton")->click();
    const std::vector<uint32_t> sent = lastStartWords(71680, 4, false);
    // Acquired as histograms, saved while a timestamp mode is chosen: the
    // whole words, one per line.
    widget<QComboBox>(*w, "memoryModeCombo")->setCurrentIndex(1);
    QCOMPARE(saveAs(*w, "as_words.txt", false), textOf(sent, false));
    widget<QComboBox>(*w, "memoryModeCombo")->setCurrentIndex(0);
    QCOMPARE(saveAs(*w, "as_bins.txt", false), textOf(sent, true));
}

void TestAcq::runWithoutReadingBackReadsOnlyTheWaitWord()
{
    auto w = build({{"Acquisition/Read", false}, {"Acquisition/Cycles", 5}});
    // A run with read-back first, so that the save button is enabled and
    // there are words to lose.
    widget<QCheckBox>(*w, "acqReadMem")->setChecked(true);
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY(widget<QPushButton>(*w, "acqSaveButton")->isEnabled());
    widget<QCheckBox>(*w, "acqReadMem")->setChecked(false);

    sim::board().trace().clear();
    CerrCapture cerr;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY2(cerr.text().find("Error") == std::string::npos, cerr.text().c_str());
    QCOMPARE(blocksEqualTo(4, runBlock(0, 20)), 1);
    QCOMPARE(sim::board().inAvailable(), size_t(0));
    QVERIFY(!widget<QPushButton>(*w, "acqSaveButton")->isEnabled());

    // Saved anyway (as the remote command does): an empty file.
    answerer->choose(path("empty.txt"));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "on_acqSaveButton_clicked"));
    QCOMPARE(contents(path("empty.txt")), QByteArray());
}

void TestAcq::runTooLargeForTheRequestIsRefused()
{
    // 16383 cycles of full 131072-word frames: 2147352576 words, which the
    // 28-bit request field cannot carry (and 8 GiB of memory).
    auto w = build({{"Histogram/MemCount", 1024}});
    auto *run = widget<QPushButton>(*w, "acqRunButton");
    auto *save = widget<QPushButton>(*w, "acqSaveButton");
    run->click();
    QVERIFY(save->isEnabled());
    QVERIFY(run->icon().isNull());

    widget<QSpinBox>(*w, "acqCycles")->setValue(16383);
    sim::board().trace().clear();
    {
        CerrCapture cerr;
        run->click();
        QVERIFY2(cerr.has("Error: An acquisition of 2147352576 words is too large, the engine "
                          "sends back at most 268435455 words."),
                 cerr.text().c_str());
    }
    QCOMPARE(runBlocksSent(), 0);
    QCOMPARE(sim::board().inAvailable(), size_t(0));
    QVERIFY(!save->isEnabled());
    QVERIFY(!run->icon().isNull());
    // Nothing of the earlier run is left to be saved as if it were this one.
    answerer->choose(path("refused.dat"));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "on_acqSaveButton_clicked"));
    QCOMPARE(contents(path("refused.dat")), QByteArray());

    // A run that fits again goes out, and the mark goes.
    widget<QSpinBox>(*w, "acqCycles")->setValue(2);
    run->click();
    QCOMPARE(blocksEqualTo(4, runBlock(2 * 131072, 8)), 1);
    QVERIFY(run->icon().isNull());
    QVERIFY(save->isEnabled());
}

void TestAcq::runWithoutDeviceKeepsNothingAndSaysSo()
{
    sim::SimConfig config;
    config.devicePresent = false;
    sim::reset(config);
    answerer->press(QMessageBox::Yes);
    auto w = build({{"Acquisition/Cycles", 2}});
    CerrCapture cerr;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY2(cerr.has("Error: Only 0 words received, instead of 143360"), cerr.text().c_str());
    QVERIFY2(cerr.has("Error: Could not read wait cycles."), cerr.text().c_str());
    QVERIFY(sim::board().trace().entries().empty());
    // Nothing arrived: there is nothing to save, and the window says why.
    QVERIFY(!widget<QPushButton>(*w, "acqSaveButton")->isEnabled());
    QVERIFY(!widget<QPushButton>(*w, "acqRunButton")->icon().isNull());
    QVERIFY2(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText().contains(
                 "Error: Incomplete acquisition (the device is missing): 0 of 143360 words "
                 "arrived; nothing of it is kept to save."),
             qPrintable(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText()));
}

void TestAcq::shortRunKeepsNothingToSave()
{
    auto w = build({{"Acquisition/Cycles", 2}});
    // A complete run first: its words must not be saved for the short one.
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY(widget<QPushButton>(*w, "acqSaveButton")->isEnabled());
    // The board stops sending after 1000 words of the run.
    sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 4000;
    CerrCapture cerr;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY2(cerr.has("Error: Only 1000 words received, instead of 143360"), cerr.text().c_str());
    QVERIFY(!widget<QPushButton>(*w, "acqRunButton")->icon().isNull());
    // The cause is the link's; what arrived is the run's.
    const QString log = widget<QPlainTextEdit>(*w, "USBlist")->toPlainText();
    QVERIFY2(log.contains("Error: Incomplete acquisition (")
                 && log.contains("): 1000 of 143360 words arrived; nothing of it is kept to save."),
             qPrintable(log));
    QVERIFY(!widget<QPushButton>(*w, "acqSaveButton")->isEnabled());

    // A complete run afterwards clears the mark.
    sim::board().config().inTimeoutAfterBytes = -1;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY(widget<QPushButton>(*w, "acqRunButton")->icon().isNull());
    QVERIFY(widget<QPushButton>(*w, "acqSaveButton")->isEnabled());
}

void TestAcq::runWhoseSettingsDidNotReachTheBoardIsNotStarted()
{
    auto w = build({{"Acquisition/Cycles", 2}});
    // The board takes one register write and half of the next.
    sim::board().config().outAcceptBytes = sim::board().outAcceptedBytes() + 12;
    CerrCapture cerr;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QCOMPARE(runBlocksSent(), 0);
    const QString log = widget<QPlainTextEdit>(*w, "USBlist")->toPlainText();
    // The settings are the run's own: its one line names the cause.
    QVERIFY2(log.contains("Error: Incomplete acquisition (the link is blocked): 0 of "
                          "143360 words arrived"),
             qPrintable(log));
    QVERIFY(!widget<QPushButton>(*w, "acqSaveButton")->isEnabled());
    QVERIFY(!widget<QPushButton>(*w, "acqRunButton")->icon().isNull());
}

void TestAcq::readBackShowsOneGroupAndRestoresTheSwitch()
{
    // Group 2 with pixel 130 masked: 63 histograms of 280 words.
    auto w = build({{"Acquisition/Mux", 2}, {"Acquisition/Mask2", quint64(4)}});
    auto *muxSwitch = widget<QCheckBox>(*w, "acqMuxSwitch");
    auto *histField = widget<QSpinBox>(*w, "histField");
    QVERIFY(muxSwitch->isChecked());
    histField->setValue(5);

    CerrCapture cerr;
    widget<QPushButton>(*w, "acqReadMemButton")->click();
    QVERIFY2(cerr.text().find("Error") == std::string::npos, cerr.text().c_str());
    const uint32_t frameWords = 280 * 63;
    QCOMPARE(blocksEqualTo(4, {0x04000003u, 0xA0000000u | frameWords, 0x2000000Au, 0x30000000u}),
             1);
    // The frame was configured for one group, then the box came back.
    QVERIFY(muxSwitch->isChecked());
    QCOMPARE(histField->maximum(), 63);
    QCOMPARE(sim::board().inAvailable(), size_t(0));

    const double waitMs = lastWaitCycleWord(frameWords, 1, true) / 1000.0 / 100;
    QCOMPARE(widget<QLabel>(*w, "waitCyclesDisp")->text(), QString::number(waitMs, 'f', 3));

    // The plot shows histogram 5 of the frame that came back.
    const std::vector<uint32_t> frame = lastStartWords(frameWords, 1, true);
    double expected = 0;
    for (size_t i = 5 * 280; i < 6 * 280; ++i)
        expected += (frame[i] & 0xFFFF) + (frame[i] >> 16);
    QVERIFY(expected > 0);
    double shown = 0;
    auto *plot = widget<QCustomPlot>(*w, "histogramPlot");
    for (auto it = plot->graph(0)->data()->constBegin(); it != plot->graph(0)->data()->constEnd(); ++it)
        shown += it->value;
    QCOMPARE(shown, expected);
    // A read-back is no acquisition: there is nothing to save.
    QVERIFY(!widget<QPushButton>(*w, "acqSaveButton")->isEnabled());
}

void TestAcq::readBackRestoresTheSwitchWithoutAClock()
{
    // No reference clock chosen: the read-back ends before the display,
    // and still gives the multiplexer switch back.
    auto w = build();
    widget<QComboBox>(*w, "refClkCombo")->setCurrentIndex(-1);
    auto *muxSwitch = widget<QCheckBox>(*w, "acqMuxSwitch");
    QVERIFY(muxSwitch->isChecked());
    widget<QPushButton>(*w, "acqReadMemButton")->click();
    QVERIFY(muxSwitch->isChecked());
}

QTEST_MAIN(TestAcq)

#include "test_acq.moc"
