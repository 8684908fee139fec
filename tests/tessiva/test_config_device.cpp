// Tessiva's window configuring the simulated board: the words of the clock
// and trigger unit, the counter units and the TDC engine as the board's
// trace holds them, and the clock status and firmware timestamp as the
// window shows them.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

#include <algorithm>
#include <fstream>

#include "modalanswerer.h"
#include "tdccorrection.h"
#include "test_config_fixture.h"
#include "unit_clock.h"
#include "unit_counters.h"
#include "unit_tdc.h"

using namespace configtest;

namespace {

// A clock unit that answers every status request with fixed words (none
// at all when empty), for displays the real unit would not produce.
class FixedClockStatus : public sim::Unit {
public:
    explicit FixedClockStatus(Words answer) : answer(std::move(answer)) {}
    void onBlock(const Words &block, sim::Board &board) override
    {
        if (block.size() == 4 && block[0] == 0x03000003 && !answer.empty())
            board.answerWords(answer);
    }

private:
    Words answer;
};

const Words statusRequest = {0x03000003, 0x10000000, 0x00000000, 0x50000000};

void poll(MainWindow &w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "statusTimeout"));
}

// The blocks that one "Reset connection" click sends after the board has
// answered the clock status: the whole configuration.
std::vector<Words> configurationOfAReset(MainWindow &w)
{
    const size_t from = traceSize();
    widget<QPushButton>(w, "usbResetButton")->click();
    std::vector<Words> blocks = blocksSince(from);
    const auto status = std::find(blocks.begin(), blocks.end(), statusRequest);
    if (status == blocks.end())
        return {};
    return std::vector<Words>(status + 1, blocks.end());
}

const sim::TdcState &tdcState()
{
    auto *unit = dynamic_cast<sim::TdcUnit *>(sim::board().unit(4));
    if (!unit)
        qFatal("no TDC unit on the board");
    return unit->state();
}

const sim::ClockState &clockState()
{
    auto *unit = dynamic_cast<sim::ClockUnit *>(sim::board().unit(3));
    if (!unit)
        qFatal("no clock unit on the board");
    return unit->state();
}

const sim::CounterSettings &counterSettings(uint8_t target)
{
    auto *unit = dynamic_cast<sim::CounterUnit *>(sim::board().unit(target));
    if (!unit)
        qFatal("no counter unit on target %d", target);
    return unit->settings();
}

Words registerBlock(uint8_t target, uint32_t value)
{
    return {(uint32_t(target) << 24) | 1, value};
}

QString lastLogLines(MainWindow &w, int lines)
{
    const QStringList all = widget<QPlainTextEdit>(w, "USBlist")->toPlainText().split('\n');
    return all.mid(std::max(0, int(all.size()) - lines)).join('\n');
}

}  // namespace

Q_DECLARE_METATYPE(Words)

class TestConfigDevice : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

    void resetSendsTheWholeConfigurationInOrder();
    void engineWordFollowsTheControls_data();
    void engineWordFollowsTheControls();
    void counterTimingPerReferenceClock_data();
    void counterTimingPerReferenceClock();
    void moduleBlockCarriesOffsetModeAndCompression_data();
    void moduleBlockCarriesOffsetModeAndCompression();
    void frameFollowsTheMultiplexer();
    void constructionSendsEveryPixelsRotation();
    void memorySwitchButtonSwitchesOnly();
    void maskedPixelsLeaveTheFrameAndReachTheModules();
    void everyPixelMaskedLeavesAnEmptyFrame();
    void timestampModeSwitchesCorrectionAndRotationOff();
    void correctionLongerThanTheFrameBufferIsRefusedAtStart();

    void triggerWordsOfBothSources_data();
    void triggerWordsOfBothSources();
    void oddDividerShowsWhatTheBoardMeasures_data();
    void oddDividerShowsWhatTheBoardMeasures();
    void dividerPastTheTriggerWordIsLimitedAndReportedOnce();
    void clockCodeOnlyWhileTheBoardReportsAnother();
    void statusDrivesTheReferenceClockPage_data();
    void statusDrivesTheReferenceClockPage();
    void verboseStatusGoesToTheLog_data();
    void verboseStatusGoesToTheLog();
    void externalClockOnTheSimulatedBoard();
    void shortStatusKeepsTheDisplays();
    void olderFirmwareHidesControls_data();
    void olderFirmwareHidesControls();
    void failedTimestampRead();
};

void TestConfigDevice::resetSendsTheWholeConfigurationInOrder()
{
    auto w = build(baseSettings());
    const std::vector<Words> blocks = configurationOfAReset(*w);

    std::vector<Words> expected = {
        // Trigger: internal source, divider 50, high time 25. The clock code
        // is not among them: the status just read reports it.
        registerBlock(3, 0x41110018),
        registerBlock(3, 0x60000018),
        registerBlock(3, 0x70000018),
        // Counter timing: 500000 cycles at 80 MHz.
        registerBlock(5, 0x20000989),
        registerBlock(6, 0x2001312D),
        // Counter units, each word to both.
        registerBlock(5, 0x30000006),
        registerBlock(6, 0x30000006),
        registerBlock(5, 0x50000007),
        registerBlock(6, 0x50000007),
        registerBlock(5, 0x604C4B3E),
        registerBlock(6, 0x604C4B3E),
        // TDC engine: engine word, delay, modules, length, multiplexer, time.
        registerBlock(4, 0x5000AE83),
        registerBlock(4, 0xC0000000),
    };
    Words modules(257, 0x40000000);
    modules[0] = 0x04000100;
    expected.push_back(modules);
    expected.push_back(registerBlock(4, 0xB000015D));
    expected.push_back(registerBlock(4, 0x20000000));
    expected.push_back(registerBlock(4, 0x6007A11F));

    QCOMPARE(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        QVERIFY2(blocks[i] == expected[i],
                 qPrintable(QString("block %1: %2 instead of %3")
                                .arg(i)
                                .arg(hexWords(blocks[i]).left(60), hexWords(expected[i]).left(60))));

    // The board took it as meant.
    const sim::TdcState &tdc = tdcState();
    QCOMPARE(tdc.rawLengthBins(), 700u);
    QCOMPARE(tdc.histogramWords, 350u);
    QCOMPARE(tdc.acquisitionTime, 500000u);
    QCOMPARE(tdc.systemClockCode(), 3u);
    QCOMPARE(counterSettings(6).windowLength, 5000000u);
    QCOMPARE(counterSettings(5).windowDelay, 7u);
}

void TestConfigDevice::engineWordFollowsTheControls_data()
{
    QTest::addColumn<Keys>("controls");
    QTest::addColumn<uint>("engine");
    QTest::addColumn<uint>("length");

    QTest::newRow("80 MHz, 700 bins, the three switches on")
        << Keys{} << 0x5000AE83u << 0xB000015Du;
    QTest::newRow("switches off, waiting for the reference")
        << Keys{{"acqMuxSwitch", false}, {"acqMemSwitch", false}, {"acqReadMem", false},
                {"acqSync", true}}
        << 0x5780AE83u << 0xB000015Du;
    // Timestamps: the length is counted twice in the engine word and in the
    // histogram length.
    QTest::newRow("66 MHz, last timestamps, TDC trigger everywhere")
        << Keys{{"refClkCombo", 5}, {"memoryModeCombo", 1}, {"rawHistLength", 300},
                {"refCombo", 1}, {"acqSync", true}, {"syncSigCombo", 1},
                {"acqMemSwitch", false}}
        << 0x5AC09580u << 0xB000012Bu;
    QTest::newRow("100 MHz, 1024 bins") << Keys{{"refClkCombo", 7}, {"rawHistLength", 1024}}
                                        << 0x5000FF81u << 0xB00001FFu;
}

void TestConfigDevice::engineWordFollowsTheControls()
{
    QFETCH(Keys, controls);
    QFETCH(uint, engine);
    QFETCH(uint, length);
    auto w = build(baseSettings());
    setControls(*w, controls);
    const Words values = registerValues(configurationOfAReset(*w), 4);

    Words engineWords, lengthWords;
    for (uint32_t v : values) {
        if (v >> 28 == 0x5)
            engineWords.push_back(v);
        if (v >> 28 == 0xB)
            lengthWords.push_back(v);
    }
    QCOMPARE(engineWords, Words{engine});
    QCOMPARE(lengthWords, Words{length});
    QCOMPARE(tdcState().engineWord, uint32_t(engine));
}

void TestConfigDevice::counterTimingPerReferenceClock_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("acqTime");
    QTest::addColumn<uint>("target5");
    QTest::addColumn<uint>("target6");
    // acqTime / system clock MHz, times 100, shifted by 8 and by 3.
    QTest::newRow("80 MHz") << 6 << 500000 << 0x20000989u << 0x2001312Du;
    QTest::newRow("100 MHz") << 7 << 500000 << 0x200007A1u << 0x2000F424u;
    QTest::newRow("133 MHz") << 5 << 500000 << 0x200005BCu << 0x2000B78Bu;
    QTest::newRow("the longest window at 80 MHz")
        << 3 << 268435456 << 0x2013FFFFu << 0x227FFFFDu;
}

void TestConfigDevice::counterTimingPerReferenceClock()
{
    QFETCH(int, reference);
    QFETCH(int, acqTime);
    QFETCH(uint, target5);
    QFETCH(uint, target6);
    auto w = build(baseSettings());
    setControls(*w, {{"refClkCombo", reference}, {"acqTime", acqTime}});
    const std::vector<Words> blocks = configurationOfAReset(*w);

    auto timing = [](const Words &values) {
        Words t;
        for (uint32_t v : values)
            if (v >> 28 == 0x2)
                t.push_back(v);
        return t;
    };
    QCOMPARE(timing(registerValues(blocks, 5)), Words{target5});
    QCOMPARE(timing(registerValues(blocks, 6)), Words{target6});
    QCOMPARE(counterSettings(5).timing, uint32_t(target5 & 0x0FFFFFFF));
}

void TestConfigDevice::moduleBlockCarriesOffsetModeAndCompression_data()
{
    QTest::addColumn<Keys>("controls");
    QTest::addColumn<Words>("byModuleModFour");   // module words of i mod 4 = 0..3
    QTest::addColumn<int>("decodedMode");

    QTest::newRow("offset 10, first timestamps")
        << Keys{{"globalOffset", 10}, {"memoryModeCombo", 2}}
        << Words{0x4001000A, 0x4001000A, 0x4000000A, 0x4000000A} << 2;
    QTest::newRow("last timestamps, largest offset")
        << Keys{{"globalOffset", 4095}, {"memoryModeCombo", 1}}
        << Words{0x40010FFF, 0x40000FFF, 0x40000FFF, 0x40000FFF} << 1;
    QTest::newRow("histogram compressed 4:1") << Keys{{"histCompCheck", true}}
                                              << Words{0x40000000, 0x40010000, 0x40000000, 0x40000000}
                                              << 0;
}

void TestConfigDevice::moduleBlockCarriesOffsetModeAndCompression()
{
    QFETCH(Keys, controls);
    QFETCH(Words, byModuleModFour);
    QFETCH(int, decodedMode);
    auto w = build(baseSettings());
    setControls(*w, controls);
    const std::vector<Words> blocks = configurationOfAReset(*w);

    std::vector<Words> moduleBlocks;
    for (const Words &b : blocks)
        if (b[0] == 0x04000100)
            moduleBlocks.push_back(b);
    QCOMPARE(moduleBlocks.size(), size_t(1));
    const Words &block = moduleBlocks[0];
    QCOMPARE(block.size(), size_t(257));
    // Word k belongs to module 256 - k: word 1 to module 255, word 256 to 0.
    for (size_t k = 1; k <= 256; ++k) {
        const size_t module = 256 - k;
        if (block[k] != byModuleModFour[module % 4])
            QFAIL(qPrintable(QString("word %1 (module %2): %3").arg(k).arg(module)
                                 .arg(block[k], 8, 16, QChar('0'))));
    }
    QCOMPARE(tdcState().memoryMode(), decodedMode);
    QCOMPARE(tdcState().compressed(), byModuleModFour[1] == 0x40010000u);
}

void TestConfigDevice::frameFollowsTheMultiplexer()
{
    auto w = build(baseSettings());
    auto *histField = widget<QSpinBox>(*w, "histField");
    QCOMPARE(histField->maximum(), 255);

    setControls(*w, {{"acqMuxSwitch", false}, {"acqMuxInit", 2}});
    const Words values = registerValues(configurationOfAReset(*w), 4);
    // One group of 64 pixels per frame.
    QCOMPARE(histField->maximum(), 63);
    QCOMPARE(histField->minimum(), 0);
    QVERIFY(std::find(values.begin(), values.end(), 0x20000002u) != values.end());
    QCOMPARE(tdcState().multiplexer, 2u);
    QVERIFY(!tdcState().multiplexerSwitches());
}

void TestConfigDevice::constructionSendsEveryPixelsRotation()
{
    auto w = build(baseSettings());
    const Words values = registerValues(blocksSince(0), 4);
    QVERIFY(values.size() >= 1024);
    // The first words of target 4 are the 256 zero shifts, pixel by pixel.
    for (uint32_t p = 0; p < 256; ++p) {
        const Words expected = {0x80000000u | p, 0x90040000u, 0x00000400u, 0x70000000u};
        const Words sent(values.begin() + 4 * p, values.begin() + 4 * p + 4);
        QVERIFY2(sent == expected, qPrintable(QString("pixel %1: %2").arg(p).arg(hexWords(sent))));
    }
    for (int p = 0; p < 256; ++p)
        QCOMPARE(tdcState().rotationWords[size_t(p)], 0x400u);
}

void TestConfigDevice::memorySwitchButtonSwitchesOnly()
{
    auto w = build(baseSettings());
    setControl(*w, "acqMuxInit", 2);
    const uint64_t switches = tdcState().bufferSwitches;
    const size_t from = traceSize();
    widget<QPushButton>(*w, "acqMemSwitchButton")->click();
    QCOMPARE(blocksSince(from), std::vector<Words>{registerBlock(4, 0x20000006)});
    QCOMPARE(tdcState().bufferSwitches, switches + 1);
}

void TestConfigDevice::maskedPixelsLeaveTheFrameAndReachTheModules()
{
    auto w = build(baseSettings());
    auto *list = widget<QListWidget>(*w, "maskList");
    list->item(130)->setCheckState(Qt::Checked);
    list->item(131)->setCheckState(Qt::Checked);
    setControls(*w, {{"acqMuxSwitch", false}, {"acqMuxInit", 2}});
    const std::vector<Words> blocks = configurationOfAReset(*w);

    const auto modules = std::find_if(blocks.begin(), blocks.end(),
                                      [](const Words &b) { return b[0] == 0x04000100; });
    QVERIFY(modules != blocks.end());
    for (int module : {129, 130, 131, 132})
        QCOMPARE(((*modules)[size_t(256 - module)] >> 20) & 1,
                 uint32_t(module == 130 || module == 131));
    QVERIFY(tdcState().masked(130) && tdcState().masked(131) && !tdcState().masked(132));
    QCOMPARE(tdcState().mask[2], uint64_t(0xC));

    // Group 2 without its two masked pixels: 62 histograms per frame.
    auto *histField = widget<QSpinBox>(*w, "histField");
    QCOMPARE(histField->minimum(), 0);
    QCOMPARE(histField->maximum(), 61);
    const size_t from = traceSize();
    widget<QPushButton>(*w, "startPreviewButton")->click();
    const std::vector<Words> preview = blocksSince(from);
    QVERIFY(std::any_of(preview.begin(), preview.end(), [](const Words &b) {
        return b.size() == 5 && b[0] == 0x04000004 && b[1] == (0xA0000000u | (62 * 350));
    }));
}

void TestConfigDevice::everyPixelMaskedLeavesAnEmptyFrame()
{
    auto w = build(withKeys(baseSettings(),
                            {{"Acquisition/Mask0", ~quint64(0)}, {"Acquisition/Mask1", ~quint64(0)},
                             {"Acquisition/Mask2", ~quint64(0)}, {"Acquisition/Mask3", ~quint64(0)}}));
    QCOMPARE(displayText(*w, "bufSizeDisp"), QString("0 B"));
    QCOMPARE(displayText(*w, "dataSizeDisp"), QString("0 B"));
    QVERIFY(!widget<QPushButton>(*w, "startPreviewButton")->isEnabled());

    const Words values = registerValues(configurationOfAReset(*w), 4);
    QVERIFY(std::find(values.begin(), values.end(), 0xB000015Du) != values.end());
    // No histogram to choose: the choice stays at 0 instead of -1.
    auto *histField = widget<QSpinBox>(*w, "histField");
    QCOMPARE(histField->minimum(), 0);
    QCOMPARE(histField->maximum(), 0);
    QCOMPARE(histField->value(), 0);
    for (int p = 0; p < 256; ++p)
        QVERIFY(tdcState().masked(p));
}

void TestConfigDevice::timestampModeSwitchesCorrectionAndRotationOff()
{
    // 140 raw bins: the identity correction, loaded from its file, fits
    // them, so it stays on once written.
    auto w = build(withKeys(baseSettings(), {{"Histogram/MemCount", 140},
                                             {"Processing/Bins", 140}}));
    {
        TdcCorrection identity;
        identity.reset();
        std::ofstream out(path("identity.txt").toStdString());
        identity.save(out);
    }
    ModalAnswerer answerer;
    answerer.choose(path("identity.txt"));
    widget<QPushButton>(*w, "procLoadButton")->click();
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    widget<QPushButton>(*w, "procWriteButton")->click();
    setControls(*w, {{"rotHistField", 5}, {"rotField", 7}});
    poll(*w);
    QVERIFY(w->statusBar()->findChildren<QLabel *>().size() > 0);
    auto processingText = [&w] {
        QStringList texts;
        for (QLabel *l : w->statusBar()->findChildren<QLabel *>())
            texts << l->text();
        return texts;
    };
    QVERIFY(processingText().contains("Processing on"));

    setControl(*w, "memoryModeCombo", 1);
    const std::vector<Words> blocks = configurationOfAReset(*w);

    // The identity program goes out before the rotations.
    const auto program = std::find_if(blocks.begin(), blocks.end(), [](const Words &b) {
        return b.size() > 4 && b[1] == 0x80000000u && (b[2] & 0xFFFF0000u) == 0x90010000u;
    });
    QVERIFY(program != blocks.end());
    const auto firstRotation = std::find(blocks.begin(), blocks.end(), registerBlock(4, 0x80000000));
    QVERIFY(program < firstRotation);
    // Every shift is sent as 0, pixel 5's too.
    const Words tdc = registerValues(blocks, 4);
    const Words pixel5 = {0x80000005, 0x90040000, 0x00000400, 0x70000000};
    QVERIFY(std::search(tdc.begin(), tdc.end(), pixel5.begin(), pixel5.end()) != tdc.end());
    QVERIFY(std::find(tdc.begin(), tdc.end(), 0x00000007u) == tdc.end());
    // The length is the raw one, counted twice: 280 bins in 140 words.
    Words lengths;
    for (uint32_t v : tdc)
        if (v >> 28 == 0xB)
            lengths.push_back(v);
    QVERIFY(!lengths.empty());
    for (uint32_t v : lengths)
        QCOMPARE(v, 0xB0000000u | (140 - 1));
    QCOMPARE(tdcState().rawLengthBins(), 280u);
    QCOMPARE(tdcState().rotation(5), 0u);

    poll(*w);
    QVERIFY(processingText().contains("Processing off"));
}

void TestConfigDevice::correctionLongerThanTheFrameBufferIsRefusedAtStart()
{
    // A correction of 2 segments of 600 output bins, left as the active
    // one: 1200 bins of 256 pixels would need 153600 words, more than the
    // 131072 of the frame buffer, and more bins than a histogram can show.
    // The start refuses it as it refuses one for another raw length, so its
    // program never runs in the engine without its histogram length.
    {
        TdcCorrection correction;
        CerrCapture quiet;
        correction.compute(std::vector<uint64_t>(256 * 700, 1000), 700, 2, 600, false);
        std::ofstream out(work->filePath("processing.txt").toStdString());
        correction.save(out);
    }
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    std::string messages;
    std::unique_ptr<MainWindow> w;
    {
        CerrCapture capture;
        w = build(withKeys(baseSettings(), {{"Processing/Reset", false},
                                            {"Processing/Segments", 2},
                                            {"Processing/Bins", 600}}));
        messages = capture.text();
    }
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Wrong output setting."));
    QVERIFY2(messages.find("histogram length not sent") == std::string::npos, messages.c_str());

    // Only the identity program went out, and every configuration carried
    // a histogram length the frame holds.
    for (const Words &b : blocksSince(0)) {
        if (b.size() > 4 && b[1] == 0x80000000u && (b[2] & 0xFFFF0000u) == 0x90010000u)
            QCOMPARE(b.size(), size_t(5188));
    }
    const Words tdc = registerValues(blocksSince(0), 4);
    QVERIFY(std::any_of(tdc.begin(), tdc.end(), [](uint32_t v) { return v >> 28 == 0xB; }));
    for (uint32_t v : tdc)
        if (v >> 28 == 0xB)
            QCOMPARE(v, 0xB0000000u | (700 / 2 - 1));
    QVERIFY(!warns(*w, "procSegmentsWarning"));
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), 700);

    // A frame read asks for the raw frame.
    const size_t from = traceSize();
    widget<QPushButton>(*w, "startPreviewButton")->click();
    bool read = false;
    for (const Words &b : blocksSince(from)) {
        if (b.size() == 5 && b[0] == 0x04000004) {
            read = true;
            QCOMPARE(b[1] & 0x0FFFFFFF, 350u * 256);
        }
    }
    QVERIFY(read);
}

void TestConfigDevice::triggerWordsOfBothSources_data()
{
    QTest::addColumn<Keys>("controls");
    QTest::addColumn<Words>("words");
    QTest::addColumn<QString>("shown");   // the trigger frequency the board then measures

    // Unticked "Use internal" takes the external trigger input (20 kHz on
    // the simulated board); ticked divides the 80 MHz reference.
    QTest::newRow("divider 50, external trigger")
        << Keys{{"checkTrigSrc", false}} << Words{0x40010018, 0x60000018, 0x70000018}
        << "20 kHz";
    QTest::newRow("divider 7 divides as 6, internal")
        << Keys{{"clkDiv", 7}, {"clkHigh", 3}} << Words{0x41110002, 0x60000003, 0x70000002}
        << "13.3 MHz";
    QTest::newRow("divider 1: trigger word only, whatever the high time")
        << Keys{{"checkTrigSrc", false}, {"clkDiv", 1}} << Words{0x40000000} << "20 kHz";
    QTest::newRow("another reference: its code goes out too")
        << Keys{{"refClkCombo", 7}} << Words{0x41110018, 0x60000018, 0x70000018, 0x30010101}
        << "2.0 MHz";
}

void TestConfigDevice::triggerWordsOfBothSources()
{
    QFETCH(Keys, controls);
    QFETCH(Words, words);
    QFETCH(QString, shown);
    auto w = build(baseSettings());
    poll(*w);   // the status now reports the programmed reference
    setControls(*w, controls);
    const size_t from = traceSize();
    poll(*w);
    QCOMPARE(registerValues(blocksSince(from), 3), words);
    QCOMPARE(displayText(*w, "trigFreqLabel"), shown);
    QVERIFY(!warns(*w, "trigFreqWarning"));
}

void TestConfigDevice::oddDividerShowsWhatTheBoardMeasures_data()
{
    QTest::addColumn<int>("divider");
    QTest::addColumn<QString>("page");      // outLabel
    QTest::addColumn<QString>("measured");  // trigFreqLabel, from the board
    // The trigger word holds half the divider: an odd one divides as the even
    // one below it, and the page says what the board produces.
    QTest::newRow("3") << 3 << "50.000 MHz" << "50.0 MHz";
    QTest::newRow("7") << 7 << "16.667 MHz" << "16.7 MHz";
    QTest::newRow("51") << 51 << "2.000 MHz" << "2.0 MHz";
    QTest::newRow("101") << 101 << "1.000 MHz" << "1.0 MHz";
    QTest::newRow("even 100 for comparison") << 100 << "1.000 MHz" << "1.0 MHz";
}

void TestConfigDevice::oddDividerShowsWhatTheBoardMeasures()
{
    QFETCH(int, divider);
    QFETCH(QString, page);
    QFETCH(QString, measured);
    auto w = build(withKeys(baseSettings(), {{"Clocking/IntRef", 7}}));
    poll(*w);
    setControls(*w, {{"clkDiv", divider}, {"clkHigh", divider / 2}});
    poll(*w);
    QCOMPARE(displayText(*w, "outLabel"), page);
    QCOMPARE(displayText(*w, "trigFreqLabel"), measured);
    // An odd divider is marked, as it is not the divider asked for.
    QCOMPARE(warns(*w, "clkDivWarning"), divider % 2 != 0);
}

void TestConfigDevice::dividerPastTheTriggerWordIsLimitedAndReportedOnce()
{
    auto w = build(withKeys(baseSettings(), {{"Clocking/TrigSrc", false}}));
    poll(*w);
    const std::string limited131074 = "Trigger divider 131074 does not fit the trigger word: "
                                      "131072 is sent.\n";
    const std::string limited1048576 = "Trigger divider 1048576 does not fit the trigger word: "
                                       "131072 is sent.\n";
    const struct {
        int divider, high;
        Words words;
        std::string firstPoll;   // what the first of two polls reports
        uint32_t boardDivider;
        bool marked;             // the divider's warning mark
    } steps[] = {
        {131072, 65536, {0x4001FFFF, 0x6000FFFF, 0x7000FFFF}, "", 131072, false},
        {131074, 65537, {0x4001FFFF, 0x6000FFFE, 0x70010000}, limited131074, 131072, true},
        {1048576, 65536, {0x4001FFFF, 0x6000FFFF, 0x7000FFFF}, limited1048576, 131072, true},
        {131073, 65536, {0x4001FFFF, 0x60010000, 0x7000FFFF}, "", 131072, true},   // odd
        {131074, 65536, {0x4001FFFF, 0x6000FFFF, 0x7000FFFF}, limited131074, 131072, true},
        {50, 25, {0x40010018, 0x60000018, 0x70000018}, "", 50, false},
    };
    for (const auto &step : steps) {
        setControls(*w, {{"clkDiv", step.divider}, {"clkHigh", step.high}});
        for (int round = 0; round < 2; ++round) {
            CerrCapture err;
            const size_t from = traceSize();
            poll(*w);
            QCOMPARE(hexWords(registerValues(blocksSince(from), 3)), hexWords(step.words));
            QCOMPARE(err.text(), round == 0 ? step.firstPoll : std::string());
        }
        QCOMPARE(clockState().divider, step.boardDivider);
        QCOMPARE(warns(*w, "clkDivWarning"), step.marked);
    }
}

void TestConfigDevice::clockCodeOnlyWhileTheBoardReportsAnother()
{
    auto codes = [](size_t from) {
        Words c;
        for (uint32_t v : registerValues(blocksSince(from), 3))
            if (v >> 28 == 0x3)
                c.push_back(v);
        return c;
    };
    auto w = build(baseSettings());
    // Until a status is read after the settings, the code always goes out.
    QVERIFY(!codes(0).empty());
    QCOMPARE(codes(0).back(), 0x30040304u);
    poll(*w);

    size_t from = traceSize();
    poll(*w);
    poll(*w);
    QCOMPARE(codes(from), Words{});

    // Something else reprograms the synthesiser: the next poll mends it once.
    const Words other = {0x03000001, 0x30020109};
    sim::board().writeOut(reinterpret_cast<const uint8_t *>(other.data()), 4 * other.size());
    poll(*w);   // reads the other setting
    from = traceSize();
    poll(*w);
    poll(*w);
    QCOMPARE(codes(from), Words{0x30040304});

    from = traceSize();
    setControl(*w, "refClkCombo", 0);
    poll(*w);
    poll(*w);
    QCOMPARE(codes(from), Words{0x30020109});
}

void TestConfigDevice::statusDrivesTheReferenceClockPage_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<bool>("acqSync");
    QTest::addColumn<Words>("answer");
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<bool>("extWarning");
    QTest::addColumn<bool>("external");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("trigWarning");
    QTest::addColumn<bool>("syncWarning");

    QTest::newRow("external, locked, programmed")
        << 0 << false << Words{20000, 0x00020125, 2000} << "20.000" << false << true
        << "2.0 MHz" << false << false;
    QTest::newRow("0.75 % off the expected 20 MHz, internal")
        << 0 << false << Words{20150, 0x00020124, 999} << "20.150" << false << false
        << "999 kHz" << false << false;
    QTest::newRow("1.5 % off")
        << 0 << false << Words{20300, 0x00020125, 1500} << "20.300" << true << true
        << "1.5 MHz" << false << false;
    QTest::newRow("external but not locked")
        << 7 << false << Words{100000, 0x00010121, 2000} << "100.000" << false << false
        << "2.0 MHz" << false << false;
    QTest::newRow("no trigger while waiting for it")
        << 6 << true << Words{80000, 0x00040324, 0} << "80.000" << false << false << "0 kHz"
        << true << true;
    QTest::newRow("no trigger, not waiting")
        << 6 << false << Words{80000, 0x00040324, 0} << "80.000" << false << false << "0 kHz"
        << true << false;
}

void TestConfigDevice::statusDrivesTheReferenceClockPage()
{
    QFETCH(int, reference);
    QFETCH(bool, acqSync);
    QFETCH(Words, answer);
    QFETCH(QString, frequency);
    QFETCH(bool, extWarning);
    QFETCH(bool, external);
    QFETCH(QString, trigger);
    QFETCH(bool, trigWarning);
    QFETCH(bool, syncWarning);

    auto w = build(withKeys(baseSettings(), {{"Clocking/IntRef", reference},
                                             {"Acquisition/Sync", acqSync}}));
    sim::board().setUnit(3, std::make_unique<FixedClockStatus>(answer));
    auto *box = widget<QAbstractButton>(*w, "checkExternalClock");
    QSignalSpy clicks(box, &QAbstractButton::clicked);
    const size_t from = traceSize();
    poll(*w);

    QCOMPARE(displayText(*w, "clockFrequencyDisplay"), frequency);
    QCOMPARE(warns(*w, "extClkWarning"), extWarning);
    QCOMPARE(box->isChecked(), external);
    QVERIFY(showsIcon(*w, "extButton", external ? ":/ExtClock.svg" : ":/IntClock.svg"));
    QCOMPARE(displayText(*w, "trigFreqLabel"), trigger);
    QCOMPARE(warns(*w, "trigFreqWarning"), trigWarning);
    QCOMPARE(warns(*w, "triggerWarning"), syncWarning);
    // Showing the board's source selects none.
    QCOMPARE(clicks.count(), 0);
    for (uint32_t v : registerValues(blocksSince(from), 3))
        QVERIFY2(v >> 28 != 0x2, "a clock source word was sent");
}

void TestConfigDevice::verboseStatusGoesToTheLog_data()
{
    QTest::addColumn<Words>("answer");
    QTest::addColumn<QString>("log");
    QTest::newRow("external and locked")
        << Words{20000, 0x00020125, 2000}
        << "External frequency: 2e+07 Hz\nStatus: 0x00020125\nExternal: yes\nLocked: yes";
    QTest::newRow("synthesiser not programmed")
        << Words{20150, 0x00000004, 2000}
        << "External frequency: 2.015e+07 Hz\nStatus: 0x00000004\nWARNING: NOT PROGRAMMED\n"
           "External: no\nLocked: yes";
}

void TestConfigDevice::verboseStatusGoesToTheLog()
{
    QFETCH(Words, answer);
    QFETCH(QString, log);
    auto w = build(baseSettings());
    sim::board().setUnit(3, std::make_unique<FixedClockStatus>(answer));
    const size_t from = traceSize();
    widget<QAbstractButton>(*w, "checkExternalClock")->click();

    const QString entry = lastLogLines(*w, int(log.count('\n')) + 1);
    QCOMPARE(entry, log);
    // The whole configuration first, then the source and the status request.
    const std::vector<Words> blocks = blocksSince(from);
    QVERIFY(blocks.size() >= 3);
    QCOMPARE(blocks[blocks.size() - 2], registerBlock(3, 0x20000001));
    QCOMPARE(blocks.back(), statusRequest);
    const Words tdc = registerValues(blocks, 4);
    QVERIFY(std::any_of(tdc.begin(), tdc.end(), [](uint32_t v) { return v >> 28 == 0x5; }));
}

void TestConfigDevice::externalClockOnTheSimulatedBoard()
{
    // The board's external input carries 100 MHz.
    auto w = build(withKeys(baseSettings(), {{"Clocking/IntRef", 7}}));
    auto *box = widget<QAbstractButton>(*w, "checkExternalClock");
    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(showsIcon(*w, "extButton", ":/ExtClock.svg"));
    QVERIFY(!warns(*w, "extClkWarning"));
    QCOMPARE(displayText(*w, "clockFrequencyDisplay"), QString("100.000"));
    QVERIFY(lastLogLines(*w, 2).endsWith("External: yes\nLocked: yes"));

    // 80 MHz expected: the 100 MHz reference is 25 % off.
    setControl(*w, "refClkCombo", 6);
    poll(*w);
    QVERIFY(warns(*w, "extClkWarning"));

    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(showsIcon(*w, "extButton", ":/IntClock.svg"));
    QVERIFY(lastLogLines(*w, 2).endsWith("External: no\nLocked: yes"));
}

void TestConfigDevice::shortStatusKeepsTheDisplays()
{
    auto w = build(baseSettings());
    poll(*w);
    const QString frequency = displayText(*w, "clockFrequencyDisplay");
    const QString trigger = displayText(*w, "trigFreqLabel");
    QCOMPARE(frequency, QString("100.000"));

    sim::board().setUnit(3, std::make_unique<FixedClockStatus>(Words{20000, 0x25}));
    std::string messages;
    {
        CerrCapture capture;
        poll(*w);
        messages = capture.text();
    }
    QVERIFY2(messages.find("Read clock status error: 2 words instead of 3 received.\n") !=
                 std::string::npos,
             messages.c_str());
    QCOMPARE(displayText(*w, "clockFrequencyDisplay"), frequency);
    QCOMPARE(displayText(*w, "trigFreqLabel"), trigger);

    // The status word kept its last value: the code is not due again.
    sim::board().setUnit(3, std::make_unique<FixedClockStatus>(Words{}));
    const size_t from = traceSize();
    {
        CerrCapture capture;
        poll(*w);
    }
    for (uint32_t v : registerValues(blocksSince(from), 3))
        QVERIFY2(v >> 28 != 0x3, "the clock code was sent again");
}

void TestConfigDevice::olderFirmwareHidesControls_data()
{
    QTest::addColumn<uint>("timestamp");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("highTimeHidden");
    QTest::addColumn<bool>("syncSignalHidden");

    QTest::newRow("before the high time") << 0x20150722u << "FPGA timestamp: 20150722" << true
                                          << true;
    QTest::newRow("high time, no sync signal choice")
        << 0x20150723u << "FPGA timestamp: 20150723" << false << true;
    QTest::newRow("everything") << 0x20150724u << "FPGA timestamp: 20150724" << false << false;
    QTest::newRow("the simulated board's") << 0x26120100u << "FPGA timestamp: 26120100" << false
                                           << false;
    QTest::newRow("no leading zeros") << 0x00ABCDEFu << "FPGA timestamp: abcdef" << true << true;
}

void TestConfigDevice::olderFirmwareHidesControls()
{
    QFETCH(uint, timestamp);
    QFETCH(QString, logLine);
    QFETCH(bool, highTimeHidden);
    QFETCH(bool, syncSignalHidden);
    sim::SimConfig config;
    config.firmwareTimestamp = timestamp;
    auto w = build(withKeys(baseSettings(), {{"Acquisition/Sync", true},
                                             {"Acquisition/SyncSig", 1},
                                             {"Acquisition/Mask0", quint64(5)}}),
                   config);
    // The settings are read after the timestamp at start-up; a reset
    // connection reads it again over them.
    widget<QPushButton>(*w, "usbResetButton")->click();
    QCOMPARE(lastLogLines(*w, 1), logLine);

    for (const char *name : {"clkHighLabel", "clkHigh", "maskLabel", "maskList", "maskResetButton"})
        QVERIFY2(widget<QWidget>(*w, name)->isHidden() == highTimeHidden, name);
    auto *sync = widget<QComboBox>(*w, "syncSigCombo");
    QCOMPARE(sync->isHidden(), syncSignalHidden);
    QCOMPARE(sync->currentIndex(), syncSignalHidden ? 0 : 1);
    // Firmware without the mask gets every pixel unmasked.
    auto *list = widget<QListWidget>(*w, "maskList");
    QCOMPARE(list->item(0)->checkState() == Qt::Checked, !highTimeHidden);
    QCOMPARE(list->item(2)->checkState() == Qt::Checked, !highTimeHidden);
}

void TestConfigDevice::failedTimestampRead()
{
    auto w = build(baseSettings());
    sim::board().setUnit(15, nullptr);
    const QString before = widget<QPlainTextEdit>(*w, "USBlist")->toPlainText();
    std::string messages;
    {
        CerrCapture capture;
        widget<QPushButton>(*w, "usbResetButton")->click();
        messages = capture.text();
    }
    QVERIFY2(messages.find("Error receiving data\n") != std::string::npos, messages.c_str());
    // An empty line, and no clock status read after it.
    QCOMPARE(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText(), before + "\n");
}

QTEST_MAIN(TestConfigDevice)

#include "test_config_device.moc"
