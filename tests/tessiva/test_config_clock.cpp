// Tessiva's clock and trigger unit on the simulated board: the trigger words
// and the divider, and the clock status and firmware timestamp as the
// window shows them.
#include "configdevicetest.h"

using namespace configdevicetest;

// Each test builds a window over the simulated board and checks the target-3 words it sends, the
// page it shows from the clock status, and what it writes to the log and to stderr.
class TestConfigClock : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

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

void TestConfigClock::triggerWordsOfBothSources_data()
{
    QTest::addColumn<Keys>("controls");
    QTest::addColumn<Words>("words");
    // Each row gives control values, the exact target-3 register words the next poll sends, and
    // the trigger label text.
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
    // Reference 7 is 100 MHz, and its code word goes out after the trigger words. With the divider
    // of 50 the board then measures 100 MHz / 50 = 2.0 MHz.
    QTest::newRow("another reference: its code goes out too")
        << Keys{{"refClkCombo", 7}} << Words{0x41110018, 0x60000018, 0x70000018, 0x30010101}
        << "2.0 MHz";
}

void TestConfigClock::triggerWordsOfBothSources()
{
    QFETCH(Keys, controls);
    QFETCH(Words, words);
    QFETCH(QString, shown);
    auto w = build(baseSettings());
    // Without this first poll the code word would still be due, and the trace taken after
    // setControls would hold it as well as the trigger words.
    poll(*w);   // the status now reports the programmed reference
    setControls(*w, controls);
    const size_t from = traceSize();
    // Only the blocks sent since `from`, the trace size after the controls were set, are compared,
    // so the words come from this one poll.
    poll(*w);
    QCOMPARE(registerValues(blocksSince(from), 3), words);
    // The label shows the trigger the board reports in its status, not a value worked out from the
    // controls.
    QCOMPARE(displayText(*w, "trigFreqLabel"), shown);
    QVERIFY(!warns(*w, "trigFreqWarning"));
}

void TestConfigClock::oddDividerShowsWhatTheBoardMeasures_data()
{
    QTest::addColumn<int>("divider");
    QTest::addColumn<QString>("page");      // outLabel
    QTest::addColumn<QString>("measured");  // trigFreqLabel, from the board
    // The trigger word holds half the divider: an odd one divides as the even
    // one below it, and the page says what the board produces.
    QTest::newRow("3") << 3 << "50.000 MHz" << "50.0 MHz";
    // The divider 7 runs as 6, so 100 MHz / 6 is 16.667 MHz on the page with three decimals and
    // 16.7 MHz measured with one. Likewise 3 runs as 2 (50 MHz), 51 as 50 and 101 as 100.
    QTest::newRow("7") << 7 << "16.667 MHz" << "16.7 MHz";
    QTest::newRow("51") << 51 << "2.000 MHz" << "2.0 MHz";
    QTest::newRow("101") << 101 << "1.000 MHz" << "1.0 MHz";
    QTest::newRow("even 100 for comparison") << 100 << "1.000 MHz" << "1.0 MHz";
}

void TestConfigClock::oddDividerShowsWhatTheBoardMeasures()
{
    QFETCH(int, divider);
    QFETCH(QString, page);
    QFETCH(QString, measured);
    // Reference 7 is the 100 MHz setting, which makes each expected frequency 100 MHz divided by
    // the even divider.
    auto w = build(withKeys(baseSettings(), {{"Clocking/IntRef", 7}}));
    poll(*w);
    // The high time is half the divider, rounded down.
    setControls(*w, {{"clkDiv", divider}, {"clkHigh", divider / 2}});
    poll(*w);
    QCOMPARE(displayText(*w, "outLabel"), page);
    QCOMPARE(displayText(*w, "trigFreqLabel"), measured);
    // An odd divider is marked, as it is not the divider asked for.
    QCOMPARE(warns(*w, "clkDivWarning"), divider % 2 != 0);
}

void TestConfigClock::dividerPastTheTriggerWordIsLimitedAndReportedOnce()
{
    // The external trigger source is used, so the trigger words do not depend on the reference
    // being measured.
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
        // Each step polls twice. The limit message may appear only on the first poll and must not
        // repeat on the second, while the same words go out both times.
        for (int round = 0; round < 2; ++round) {
            CerrCapture err;
            const size_t from = traceSize();
            poll(*w);
            QCOMPARE(hexWords(registerValues(blocksSince(from), 3)), hexWords(step.words));
            // The odd 131073 fits, so it prints nothing and is only marked. Returning to 131074
            // after it prints the message again, because the divider changed in between.
            QCOMPARE(err.text(), round == 0 ? step.firstPoll : std::string());
        }
        // The divider the simulated board took, which stays at 131072 for every divider past the
        // limit.
        QCOMPARE(clockState().divider, step.boardDivider);
        QCOMPARE(warns(*w, "clkDivWarning"), step.marked);
    }
}

void TestConfigClock::clockCodeOnlyWhileTheBoardReportsAnother()
{
    // Collects the target-3 register values with top nibble 3, the reference code words, sent
    // since a given trace position.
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
    // Once a status has reported the programmed code, two more polls send no code word.
    poll(*w);
    poll(*w);
    QCOMPARE(codes(from), Words{});

    // Something else reprograms the synthesiser: the next poll mends it once.
    const Words other = {0x03000001, 0x30020109};
    // Writes a target-3 block straight into the board's output, so the synthesiser holds the other
    // code without the window having sent it.
    sim::board().writeOut(reinterpret_cast<const uint8_t *>(other.data()), 4 * other.size());
    poll(*w);   // reads the other setting
    from = traceSize();
    poll(*w);
    poll(*w);
    // Across the two polls after the one that read the other setting, exactly one code word goes
    // out, restoring the window's own setting.
    QCOMPARE(codes(from), Words{0x30040304});

    from = traceSize();
    // The reference at index 0 is the setting with code 0x30020109, so changing to it sends that
    // code once.
    setControl(*w, "refClkCombo", 0);
    poll(*w);
    poll(*w);
    QCOMPARE(codes(from), Words{0x30020109});
}

void TestConfigClock::statusDrivesTheReferenceClockPage_data()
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

    // Answer words are the external reference kHz, the status word and the trigger kHz. 20150 is
    // 0.75 % off 20000 and gives no warning, while 20300 at 1.5 % does. In these rows the box is
    // ticked only for the status words ending in 0x25.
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
    // A zero trigger always warns on the trigger label. The sync warning appears only when the
    // acquisition waits for the trigger.
    QTest::newRow("no trigger while waiting for it")
        << 6 << true << Words{80000, 0x00040324, 0} << "80.000" << false << false << "0 kHz"
        << true << true;
    QTest::newRow("no trigger, not waiting")
        << 6 << false << Words{80000, 0x00040324, 0} << "80.000" << false << false << "0 kHz"
        << true << false;
}

void TestConfigClock::statusDrivesTheReferenceClockPage()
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
    // Replacing unit 3 makes every status answer exactly `answer`, whatever words the window sent.
    sim::board().setUnit(3, std::make_unique<FixedClockStatus>(answer));
    auto *box = widget<QAbstractButton>(*w, "checkExternalClock");
    // The spy counts user-style clicks: setting the box from the status must not emit clicked.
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
    // The poll must not send a source word (top nibble 2), since showing the board's source
    // changes nothing on the board.
    for (uint32_t v : registerValues(blocksSince(from), 3))
        QVERIFY2(v >> 28 != 0x2, "a clock source word was sent");
}

void TestConfigClock::verboseStatusGoesToTheLog_data()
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

void TestConfigClock::verboseStatusGoesToTheLog()
{
    QFETCH(Words, answer);
    QFETCH(QString, log);
    auto w = build(baseSettings());
    sim::board().setUnit(3, std::make_unique<FixedClockStatus>(answer));
    const size_t from = traceSize();
    widget<QAbstractButton>(*w, "checkExternalClock")->click();

    // The entry's line count is one more than its newline count, so the comparison takes exactly
    // that many last lines of the log.
    const QString entry = lastLogLines(*w, int(log.count('\n')) + 1);
    QCOMPARE(entry, log);
    // The whole configuration first, then the source and the status request.
    const std::vector<Words> blocks = blocksSince(from);
    QVERIFY(blocks.size() >= 3);
    // The second-to-last block sets the external source with 0x20000001, and the status request
    // comes last.
    QCOMPARE(blocks[blocks.size() - 2], registerBlock(3, 0x20000001));
    QCOMPARE(blocks.back(), statusRequest);
    const Words tdc = registerValues(blocks, 4);
    // A target-4 word with top nibble 5 among the earlier blocks shows the configuration went out
    // before the source word.
    QVERIFY(std::any_of(tdc.begin(), tdc.end(), [](uint32_t v) { return v >> 28 == 0x5; }));
}

void TestConfigClock::externalClockOnTheSimulatedBoard()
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

    // A second click switches back to the internal reference, and the log shows the new status.
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(showsIcon(*w, "extButton", ":/IntClock.svg"));
    QVERIFY(lastLogLines(*w, 2).endsWith("External: no\nLocked: yes"));
}

void TestConfigClock::shortStatusKeepsTheDisplays()
{
    auto w = build(baseSettings());
    poll(*w);
    const QString frequency = displayText(*w, "clockFrequencyDisplay");
    const QString trigger = displayText(*w, "trigFreqLabel");
    QCOMPARE(frequency, QString("100.000"));

    // An answer one word short of the three a status needs.
    sim::board().setUnit(3, std::make_unique<FixedClockStatus>(Words{20000, 0x25}));
    std::string messages;
    {
        CerrCapture capture;
        poll(*w);
        messages = capture.text();
    }
    // The short status is reported on stderr, and the displays keep the values from the last full
    // status.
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
        // The capture keeps this poll's error lines off the test output, since only the words sent
        // are checked here.
        poll(*w);
    }
    for (uint32_t v : registerValues(blocksSince(from), 3))
        QVERIFY2(v >> 28 != 0x3, "the clock code was sent again");
}

void TestConfigClock::olderFirmwareHidesControls_data()
{
    QTest::addColumn<uint>("timestamp");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("highTimeHidden");
    QTest::addColumn<bool>("syncSignalHidden");

    // The timestamp is compared as a number. 0x20150723 is the first that shows the high time, and
    // 0x20150724 the first that offers the sync signal choice.
    QTest::newRow("before the high time") << 0x20150722u << "FPGA timestamp: 20150722" << true
                                          << true;
    QTest::newRow("high time, no sync signal choice")
        << 0x20150723u << "FPGA timestamp: 20150723" << false << true;
    QTest::newRow("everything") << 0x20150724u << "FPGA timestamp: 20150724" << false << false;
    QTest::newRow("the simulated board's") << 0x26120100u << "FPGA timestamp: 26120100" << false
                                           << false;
    // The log prints the timestamp's hex digits without leading zeros. Being below 0x20150723,
    // this one hides both control groups.
    QTest::newRow("no leading zeros") << 0x00ABCDEFu << "FPGA timestamp: abcdef" << true << true;
}

void TestConfigClock::olderFirmwareHidesControls()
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

    // The high-time controls and the mask controls are hidden or shown together.
    for (const char *name : {"clkHighLabel", "clkHigh", "maskLabel", "maskList", "maskResetButton"})
        QVERIFY2(widget<QWidget>(*w, name)->isHidden() == highTimeHidden, name);
    auto *sync = widget<QComboBox>(*w, "syncSigCombo");
    QCOMPARE(sync->isHidden(), syncSignalHidden);
    // When hidden, the sync signal choice falls back to index 0. When shown, it keeps the
    // settings' 1.
    QCOMPARE(sync->currentIndex(), syncSignalHidden ? 0 : 1);
    // Firmware without the mask gets every pixel unmasked.
    auto *list = widget<QListWidget>(*w, "maskList");
    // Mask0 = 5 sets bits 0 and 2, so items 0 and 2 are checked only when the firmware shows the
    // mask.
    QCOMPARE(list->item(0)->checkState() == Qt::Checked, !highTimeHidden);
    QCOMPARE(list->item(2)->checkState() == Qt::Checked, !highTimeHidden);
}

void TestConfigClock::failedTimestampRead()
{
    auto w = build(baseSettings());
    // With unit 15 removed, the timestamp request gets no answer, and the read after reset fails.
    sim::board().setUnit(15, nullptr);
    const QString before = widget<QPlainTextEdit>(*w, "USBlist")->toPlainText();
    std::string messages;
    {
        CerrCapture capture;
        widget<QPushButton>(*w, "usbResetButton")->click();
        messages = capture.text();
    }
    QVERIFY2(messages.find("Error receiving data\n") != std::string::npos, messages.c_str());
    // An empty line, and no clock status read after it; the settings that
    // follow cannot go out before the answers are shown back in step.
    QCOMPARE(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText(),
             before + "\n\nError: The settings did not reach the board (the answers are out of step).");
}

QTEST_MAIN(TestConfigClock)

#include "test_config_clock.moc"
