// The controls of Tessiva's window deriving their labels, ranges, warnings
// and enabled states from each other, set the way a user sets them.
#include <QPushButton>
#include <QSpinBox>

#include <qcustomplot.h>

#include "test_config_fixture.h"

using namespace configtest;

namespace {

// What a key "object.property" shows: "text" of a label or line edit,
// "enabled", "hidden", "warning" (the holder shows its picture), "value"
// and "maximum" of a spin box, "icon" (the resource whose picture a button
// shows).
QString observe(QWidget &w, const QString &key, const QVariant &expected)
{
    // The object name is the text before the first dot and the property is everything after it, so
    // "clkDivWarning.warning" reads the warning of clkDivWarning.
    const QString name = key.section('.', 0, 0);
    const QString property = key.section('.', 1);
    // Each branch returns a string, so the caller can compare it with the text form of the
    // expected QVariant.
    if (property == "text")
        return displayText(w, name);
    if (property == "enabled")
        return QVariant(widget<QWidget>(w, name)->isEnabled()).toString();
    // Booleans and numbers become "true"/"false" and digits here, the same text QVariant gives for
    // an expected bool or int.
    if (property == "warning")
        return QVariant(warns(w, name)).toString();
    if (property == "value")
        return QString::number(widget<QSpinBox>(w, name)->value());
    if (property == "maximum")
        return QString::number(widget<QSpinBox>(w, name)->maximum());
    // A button shows one picture, so only a match can be confirmed; any other picture is reported
    // as "another", which never equals an expected resource path.
    if (property == "icon")
        return showsIcon(w, name, expected.toString()) ? expected.toString() : QString("another");
    // An unknown property stops the whole test run instead of passing silently; the return after
    // qFatal only completes the function.
    qFatal("unknown property in %s", qPrintable(key));
    return QString();
}

// Checks every expected key rather than stopping at the first failure, and returns one readable
// line per mismatch; an empty list means every expected value is shown.
QStringList mismatches(QWidget &w, const Keys &expected)
{
    QStringList wrong;
    for (const auto &e : expected) {
        const QString seen = observe(w, e.first, e.second);
        // The comparison is on text: an expected 40 matches a maximum read back as "40", and an
        // expected false matches "false".
        if (seen != e.second.toString())
            wrong << QString("%1: %2 instead of %3").arg(e.first, seen, e.second.toString());
    }
    return wrong;
}

}  // namespace

// Each slot builds its own window from the fixture's base settings, changes controls as a user
// would, and checks the displays, ranges and warnings those changes drive.
class TestConfigCoupling : public TessivaWindowTest {
    Q_OBJECT

private slots:
    // Every test runs inside a fresh work directory; failing to enter it fails that test before
    // any window is built, and cleanup leaves it after each test.
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

    // Qt Test pairs each slot with the slot of the same name plus _data and runs it once for every
    // row added there.
    void derivedDisplays_data();
    void derivedDisplays();
    void referenceLabels_data();
    void referenceLabels();
    void noReferenceChangesNothing();
    void axisFixSetsPanAndZoom_data();
    void axisFixSetsPanAndZoom();
};

// Each row lists controls applied in order, so a later entry for the same control overrides an
// earlier one, followed by the shown values that must then hold; the base row, with no controls,
// checks the base settings themselves.
void TestConfigCoupling::derivedDisplays_data()
{
    QTest::addColumn<Keys>("controls");   // set one after the other
    QTest::addColumn<Keys>("expected");

    // The base settings: 80 MHz, divider 50 / high 25, 700 bins, one cycle
    // of 500000, all 256 pixels.
    QTest::newRow("base")
        << Keys{}
        << Keys{{"refLabel.text", "x1, 80MHz"}, {"periodLength.text", "700"},
                {"clkDivWarning.warning", false}, {"outLabel.text", "1.600 MHz"},
                {"acqTimeLabel.text", "6.250 ms"}, {"prevFrequency.maximum", 40},
                {"bufSizeDisp.text", "87.500 kB"}, {"dataSizeDisp.text", "350.000 kB"},
                {"startPreviewButton.enabled", true}, {"procInLength.text", "700"},
                {"intTimeLabel.text", "50.000 ms"}, {"intDelayLabel.text", "70 ns"},
                {"trigSrcButton.icon", ":/IntClock.svg"}};

    // At 100 MHz the reference table below gives 560 bins per period, and the 4:1 compression
    // divides that to 140.
    QTest::newRow("bins per period, compressed, at 100 MHz")
        << Keys{{"refClkCombo", 7}, {"histCompCheck", true}}
        << Keys{{"periodLength.text", "140"}};
    // Same clock and compression as the row above, but with refCombo at 1 the period count is no
    // longer a number.
    QTest::newRow("bins per period of the TDC trigger")
        << Keys{{"refClkCombo", 7}, {"histCompCheck", true}, {"refCombo", 1}}
        << Keys{{"periodLength.text", "N/A"}};

    // 100 MHz over divider 50 gives 2 MHz, and the high time may go up to the divider minus one.
    QTest::newRow("divider 50, high 25, at 100 MHz")
        << Keys{{"refClkCombo", 7}}
        << Keys{{"clkDivWarning.warning", false}, {"outLabel.text", "2.000 MHz"},
                {"clkHigh.maximum", 49}, {"clkHigh.enabled", true}};
    // 100 MHz / 5000 = 20 kHz; the mark comes from the high time still being 25, far from half of
    // 5000, as the next row shows with 24 against 50.
    QTest::newRow("divider 5000")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 5000}}
        << Keys{{"outLabel.text", "20.000 kHz"}, {"clkDivWarning.warning", true}};
    // Base divider 50 with a high time of 24: being one off its half is enough for the mark.
    QTest::newRow("high time off the middle")
        << Keys{{"clkHigh", 24}} << Keys{{"clkDivWarning.warning", true}};
    // With no division the reference passes straight through, giving 100 MHz with no mark.
    QTest::newRow("divider 1 disables the high time, which keeps its value")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 1}}
        << Keys{{"clkHigh.enabled", false}, {"clkHigh.value", 25},
                {"clkDivWarning.warning", false}, {"outLabel.text", "100.000 MHz"}};
    // Divider 3 allows a high time of at most 2, so the earlier 5 is pulled down to 2.
    QTest::newRow("divider 3 lowers a high time of 5")
        << Keys{{"clkDiv", 10}, {"clkHigh", 5}, {"clkDiv", 3}}
        << Keys{{"clkHigh.maximum", 2}, {"clkHigh.value", 2}, {"clkDivWarning.warning", true}};
    // An odd divider divides as the even one below it; the page shows the
    // frequency the board produces, and the mark.
    QTest::newRow("odd divider 3 at 100 MHz divides as 2")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 3}}
        << Keys{{"outLabel.text", "50.000 MHz"}, {"clkDivWarning.warning", true}};
    // 100 MHz / 100 = 1 MHz; the mark stays even though the high time is half of 100.
    QTest::newRow("odd divider 101 at 100 MHz divides as 100")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 101}, {"clkHigh", 50}}
        << Keys{{"outLabel.text", "1.000 MHz"}, {"clkDivWarning.warning", true}};
    // 100 MHz / 131072 = 762.939 Hz, the same as the exact power of two in the next row.
    QTest::newRow("odd divider 131073 divides as 131072")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 131073}, {"clkHigh", 65536}}
        << Keys{{"outLabel.text", "762.939 Hz"}, {"clkDivWarning.warning", true}};
    // 131072 is 2^17 and the high time 65536 is its half, so nothing is marked.
    QTest::newRow("the last divider the trigger word holds, below 1 kHz")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 131072}, {"clkHigh", 65536}}
        << Keys{{"outLabel.text", "762.939 Hz"}, {"clkDivWarning.warning", false},
                {"clkHigh.maximum", 131071}};
    // A larger divider is limited to 131072: the page shows what is sent and
    // marks the divider.
    QTest::newRow("divider past the trigger word is limited")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 131074}, {"clkHigh", 65536}}
        << Keys{{"outLabel.text", "762.939 Hz"}, {"clkDivWarning.warning", true},
                {"clkHigh.maximum", 131071}, {"clkHigh.value", 65536}, {"clkDiv.value", 131074}};
    // The high time's maximum stays at 131071, one below the limited divider, so 524288 falls to
    // 131071.
    QTest::newRow("the form's largest divider lowers the high time")
        << Keys{{"refClkCombo", 7}, {"clkDiv", 1048576}, {"clkHigh", 524288}}
        << Keys{{"outLabel.text", "762.939 Hz"}, {"clkDivWarning.warning", true},
                {"clkHigh.value", 131071}};
    // The switch drawing shows the source in use: "Use internal" ticked in
    // the base settings, the external trigger input when it is not.
    QTest::newRow("external trigger source button")
        << Keys{{"checkTrigSrc", false}} << Keys{{"trigSrcButton.icon", ":/ExtClock.svg"}};

    // The odd length blocks running and reading the memory, but it leaves the processing tab
    // enabled.
    QTest::newRow("odd histogram length")
        << Keys{{"rawHistLength", 701}}
        << Keys{{"rawHistLengthWarning.warning", true}, {"acqRunButton.enabled", false},
                {"acqReadMemButton.enabled", false}, {"tabProc.enabled", true}};
    // Switching to last timestamps lowers both the value 701 and the range to 512, clears the
    // odd-length mark and disables the processing tab.
    QTest::newRow("last timestamps clamp it to 512")
        << Keys{{"rawHistLength", 701}, {"memoryModeCombo", 1}}
        << Keys{{"rawHistLength.value", 512}, {"rawHistLength.maximum", 512},
                {"rawHistLengthWarning.warning", false}, {"acqRunButton.enabled", true},
                {"acqReadMemButton.enabled", true}, {"tabProc.enabled", false}};
    // In mode 2 the odd length 9 carries no mark and passes unchanged to the processing input.
    QTest::newRow("timestamps take an odd length, a histogram does not")
        << Keys{{"memoryModeCombo", 2}, {"rawHistLength", 9}}
        << Keys{{"rawHistLengthWarning.warning", false}, {"procInLength.text", "9"}};
    // Returning to mode 0 raises 9 to 16, which is even, so the mark stays off.
    QTest::newRow("back to a histogram raises it to 16")
        << Keys{{"memoryModeCombo", 2}, {"rawHistLength", 9}, {"memoryModeCombo", 0}}
        << Keys{{"rawHistLength.value", 16}, {"rawHistLengthWarning.warning", false},
                {"tabProc.enabled", true}};

    // 700 bins over 3 segments shows the truncated 233 and marks the segments, so processing
    // cannot start.
    QTest::newRow("segments that do not divide the length")
        << Keys{{"procInSegments", 3}}
        << Keys{{"procInLength.text", "233"}, {"procOutSegments.text", "3"},
                {"procSegmentsWarning.warning", true}, {"procButton.enabled", false}};
    // 700 / 4 = 175 exactly, so processing is allowed.
    QTest::newRow("segments that do")
        << Keys{{"procInSegments", 4}}
        << Keys{{"procInLength.text", "175"}, {"procOutSegments.text", "4"},
                {"procSegmentsWarning.warning", false}, {"procButton.enabled", true}};

    // In these rows the preview rate's maximum keeps that many windows within 250 ms: 40 × 6.25 ms
    // in the base row and 5 × 50 ms here, with the value following the lower maximum.
    QTest::newRow("50 ms window at 100 MHz")
        << Keys{{"refClkCombo", 7}, {"acqTime", 5000000}}
        << Keys{{"acqTimeLabel.text", "50.000 ms"}, {"prevFrequency.maximum", 5},
                {"prevFrequency.value", 5}};
    // A 10 ns window would allow far more than 60 windows per 250 ms, yet the maximum stops at 60.
    QTest::newRow("one cycle")
        << Keys{{"refClkCombo", 7}, {"acqTime", 1}}
        << Keys{{"acqTimeLabel.text", "10.000 ns"}, {"prevFrequency.maximum", 60}};
    // 500 ms is longer than 250 ms, yet the maximum stays at 1 rather than 0.
    QTest::newRow("half a second leaves 1 Hz")
        << Keys{{"refClkCombo", 7}, {"acqTime", 50000000}}
        << Keys{{"acqTimeLabel.text", "500.000 ms"}, {"prevFrequency.maximum", 1},
                {"prevFrequency.value", 1}};

    // At the base 80 MHz, 250 cycles of 12.5 ns make 3.125 us.
    QTest::newRow("waiting for the reference")
        << Keys{{"acqSync", true}, {"acqDelay", 250}}
        << Keys{{"syncSigCombo.enabled", true}, {"acqDelay.enabled", true},
                {"acqDelayLabel.text", "3.125 us"}};
    // Turning synchronisation on and back off disables both dependent controls again.
    QTest::newRow("not waiting")
        << Keys{{"acqSync", true}, {"acqSync", false}}
        << Keys{{"syncSigCombo.enabled", false}, {"acqDelay.enabled", false}};

    // 2 x 16383 x 256 x 1024 bytes: more than 32 bits hold.
    QTest::newRow("the largest acquisition")
        << Keys{{"acqCycles", 16383}, {"rawHistLength", 1024}}
        << Keys{{"dataSizeDisp.text", "8191.500 MB"}, {"bufSizeDisp.text", "128.000 kB"}};
    // 512 timestamp entries fill the same 128 kB buffer as the 1024 histogram bins of the
    // largest-acquisition row.
    QTest::newRow("timestamps take two words")
        << Keys{{"memoryModeCombo", 2}, {"rawHistLength", 512}}
        << Keys{{"dataSizeDisp.text", "512.000 kB"}, {"bufSizeDisp.text", "128.000 kB"}};
    // Three cycles of one group give 3 × 87.5 kB, while the buffer keeps the base 87.5 kB.
    QTest::newRow("one multiplexer group")
        << Keys{{"acqMuxSwitch", false}, {"acqCycles", 3}}
        << Keys{{"dataSizeDisp.text", "262.500 kB"}, {"bufSizeDisp.text", "87.500 kB"}};

    // The 10 ns step holds even with the base 80 MHz reference: 2 × 10 ns and 150 × 10 ns.
    QTest::newRow("counting window in 10 ns counts")
        << Keys{{"intTime", 2}, {"intDelay", 150}}
        << Keys{{"intTimeLabel.text", "20 ns"}, {"intDelayLabel.text", "1.500 us"}};
}

// A new window for each row keeps the rows independent, and all mismatches of a row are joined
// into one failure message.
void TestConfigCoupling::derivedDisplays()
{
    QFETCH(Keys, controls);
    QFETCH(Keys, expected);
    auto w = build(baseSettings());
    setControls(*w, controls);
    const QStringList wrong = mismatches(*w, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

// One row for each of the eight reference clock entries, by combo index, with the labels and
// counts it drives.
void TestConfigCoupling::referenceLabels_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Keys>("expected");
    // Columns are reference, system clock, TDC clock, bins per period and window length. In every
    // row bins times reference is 56000 (2800 × 20 MHz, 700 × 80 MHz), every TDC clock comes to
    // 400 MHz, and the window is 2000 system clock cycles, e.g. 2000 / 80 MHz = 25 us.
    const char *const rows[8][5] = {
        {"x1, 20MHz", "x5, 100MHz", "x20, 400MHz", "2800", "20.000 us"},
        {"x1, 25MHz", "x4, 100MHz", "x16, 400MHz", "2240", "20.000 us"},
        {"x1, 33MHz", "x3, 100MHz", "x12, 400MHz", "1680", "20.000 us"},
        {"x1, 40MHz", "x2, 80MHz", "x10, 400MHz", "1400", "25.000 us"},
        {"x1, 50MHz", "x2, 100MHz", "x8, 400MHz", "1120", "20.000 us"},
        {"x1, 66MHz", "x2, 133MHz", "x6, 400MHz", "840", "15.000 us"},
        {"x1, 80MHz", "x1, 80MHz", "x5, 400MHz", "700", "25.000 us"},
        {"x1, 100MHz", "x1, 100MHz", "x4, 400MHz", "560", "20.000 us"},
    };
    for (int r = 0; r < 8; ++r) {
        // The reference label names the row, and all eight labels differ.
        QTest::newRow(rows[r][0])
            << r
            << Keys{{"refLabel.text", rows[r][0]}, {"modLabel.text", rows[r][1]},
                    {"tdcLabel.text", rows[r][2]}, {"periodLength.text", rows[r][3]},
                    {"acqTimeLabel.text", rows[r][4]}};
    }
}

// Builds a window with a 2000-cycle window length, selects the reference by index and checks the
// five labels.
void TestConfigCoupling::referenceLabels()
{
    QFETCH(int, index);
    QFETCH(Keys, expected);
    // 2000 system clock cycles: the window length shows the system clock.
    auto w = build(withKeys(baseSettings(), {{"Acquisition/Length", 2000}}));
    setControl(*w, "refClkCombo", index);
    const QStringList wrong = mismatches(*w, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

// With no reference chosen, changing the clock, window, histogram and counting controls must leave
// every derived display as it was, and a reset must send only the trigger words.
void TestConfigCoupling::noReferenceChangesNothing()
{
    auto w = build(baseSettings());
    // Index -1 means no entry of the combo is chosen.
    setControl(*w, "refClkCombo", -1);
    const QStringList displays = {"refLabel", "outLabel", "periodLength", "acqTimeLabel",
                                  "dataSizeDisp", "intTimeLabel", "procInLength"};
    QStringList before;
    for (const QString &d : displays)
        before << displayText(*w, d);
    setControls(*w, {{"clkDiv", 7}, {"acqTime", 1000}, {"rawHistLength", 200},
                     {"intTime", 1000}, {"clkHigh", 3}});
    QStringList after;
    for (const QString &d : displays)
        after << displayText(*w, d);
    QCOMPARE(after, before);
    // Still the base divider 50 minus one, even though clkDiv was set to 7.
    QCOMPARE(widget<QSpinBox>(*w, "clkHigh")->maximum(), 49);

    // The configuration stops after the trigger words.
    const size_t from = traceSize();
    // Only blocks sent from here on are examined, so the construction's own traffic does not
    // count.
    widget<QPushButton>(*w, "usbResetButton")->click();
    const std::vector<Words> blocks = blocksSince(from);
    QVERIFY(!blocks.empty());
    // The counter targets 5 and 6 and the TDC target 4 receive nothing.
    for (uint8_t target : {4, 5, 6})
        QCOMPARE(registerValues(blocks, target), Words{});
    const Words clock = registerValues(blocks, 3);
    // Three trigger words are still sent and compared exactly; they differ from the words ending
    // in 0x18 that the base settings send in the device tests.
    QCOMPARE(clock, (Words{0x41110002, 0x60000003, 0x70000002}));
}

// Each row gives the two fix settings and the directions, as the int of Qt::Orientations, that
// remain free for both zoom and drag.
void TestConfigCoupling::axisFixSetsPanAndZoom_data()
{
    QTest::addColumn<bool>("fixX");
    QTest::addColumn<bool>("fixY");
    QTest::addColumn<int>("directions");
    QTest::newRow("both free") << false << false << int(Qt::Horizontal | Qt::Vertical);
    QTest::newRow("x fixed") << true << false << int(Qt::Vertical);
    QTest::newRow("y fixed") << false << true << int(Qt::Horizontal);
    QTest::newRow("both fixed") << true << true << 0;
}

void TestConfigCoupling::axisFixSetsPanAndZoom()
{
    QFETCH(bool, fixX);
    QFETCH(bool, fixY);
    QFETCH(int, directions);
    auto w = build(withKeys(baseSettings(), {{"Preview/FixX", fixX}, {"Preview/FixY", fixY}}));
    // The plot's main axis rect holds the zoom and drag directions that the fix settings decide.
    QCPAxisRect *rect = widget<QCustomPlot>(*w, "histogramPlot")->axisRect();
    QCOMPARE(int(rect->rangeZoom()), directions);
    QCOMPARE(int(rect->rangeDrag()), directions);
}

// QTEST_MAIN supplies main, creating the application and running every test slot with init and
// cleanup around it; the moc include is needed because the Q_OBJECT class is declared in this
// source file.
QTEST_MAIN(TestConfigCoupling)

#include "test_config_coupling.moc"
