// Tessiva's settings read as a whole: whatever the order of the keys and the
// state before, start-up, "Load settings" and "Reset settings" end with every
// control holding the stored value (clamped only where no range allows it),
// a window that fits the screen, the older firmware's neutral values, and
// files written as UTF-8.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <algorithm>
#include <cstring>

#include <qcustomplot.h>

#include "intensitybar.h"
#include "modalanswerer.h"
#include "settingsfile.h"
#include "test_config_fixture.h"
#include "unit_tdc.h"
#include "windowplacement.h"

using namespace configtest;

// Drives the Tessiva main window through start-up from a settings file, the "Load settings" and
// "Reset settings" buttons, and exit. It then compares control values, plot axis ranges, mask
// words, board state and the file written at exit against expected tables. Each test builds a
// window through the fixture's build or startWithLines, queues its dialog answers on the answerer
// before the click that opens them, and reads results by object name through stateValue,
// differences, maskDifferences or fileDifferences. The workspace entered in init holds the input
// files and the settings.txt written when the window is destroyed, so checks of that file follow
// w.reset(). Q_DECLARE_METATYPE lets MaskWords travel through QTest data columns.
Q_DECLARE_METATYPE(MaskWords)

namespace {

// The control values and axis ranges a window holds, by object name (the
// axis bounds as "x.lower", "x.upper", "y.lower", "y.upper").
QVariant stateValue(QWidget &window, const QString &name)
{
    // The axis pseudo-names are tested first because no widget carries them: "x.lower" takes the
    // histogram plot's x axis range and returns its lower bound.
    if (name.startsWith("x.") || name.startsWith("y.")) {
        auto *plot = widget<QCustomPlot>(window, "histogramPlot");
        const QCPRange r = name.startsWith('x') ? plot->xAxis->range() : plot->yAxis->range();
        return name.endsWith("lower") ? r.lower : r.upper;
    }
    widget<QWidget>(window, name);   // a missing control ends the run
    // A value widgetValue cannot read also ends the run, through the qFatal below, so an
    // unreadable control is never compared as if it held zero.
    const QVariant value = widgetValue(window, name);
    if (!value.isValid())
        qFatal("%s holds no value", qPrintable(name));
    return value;
}

// Lists each expected name whose current value differs, as "name: actual instead of expected"; an
// empty list means every value matched. For example, expecting prevFrequency 20 while the control
// shows 5 gives "prevFrequency: 5 instead of 20".
QStringList differences(QWidget &window, const Keys &expected)
{
    QStringList wrong;
    for (const auto &e : expected) {
        const QVariant actual = stateValue(window, e.first);
        // Both sides are compared as doubles, so a spin box's int 20 equals 20.0, a combo index
        // compares as its number, a bool compares as 0 or 1, and axis bounds compare exactly.
        if (actual.toDouble() != e.second.toDouble())
            wrong << QStringLiteral("%1: %2 instead of %3")
                         .arg(e.first, actual.toString(), e.second.toString());
    }
    return wrong;
}

// The keys of a file whose value differs from the expected one.
QStringList fileDifferences(const QString &fileName, const Keys &expected)
{
    SettingsFile settings(fileName);
    QStringList wrong;
    for (const auto &k : expected) {
        QVariant actual = settings.value(k.first);
        // The text is taken before convert, because convert changes actual in place and a failed
        // conversion would lose what the file held.
        const QString shown = actual.toString();
        // Three cases count as wrong: the key is absent, its value cannot be converted to the
        // expected value's type (text where a quint64 is expected), or it differs after
        // conversion.
        if (!actual.isValid() || !actual.convert(k.second.userType()) || actual != k.second)
            wrong << QStringLiteral("%1: %2 instead of %3").arg(k.first, shown, k.second.toString());
    }
    return wrong;
}

// A state far from the reset table and from the files below: a slow
// reference clock, a long window (preview at most 4 Hz), a timestamp mode,
// one multiplexer group, a long divider.
Keys farState()
{
    // Each value differs from the reset table checked below (length 5000000 against a reset
    // frequency of 5, MemMode 1 against 0, divider 4 against 50), so a control that keeps its old
    // value shows up.
    return withKeys(baseSettings(), {{"Acquisition/Length", 5000000},
                                     {"Preview/Frequency", 4},
                                     {"Histogram/MemMode", 1},
                                     {"Histogram/MemCount", 300},
                                     {"Acquisition/SwitchMux", false},
                                     {"Acquisition/Mux", 1},
                                     {"Clocking/Divider", 4},
                                     {"Clocking/HighTime", 2}});
}

}  // namespace

class TestSettingsRestore : public TessivaWindowTest {
    Q_OBJECT

private slots:
    // QVERIFY inside init fails the test before its body runs, so no test works outside a fresh
    // workspace.
    void init() { QVERIFY(enterWorkspace()); }
    void cleanup() { leaveWorkspace(); }

    void everyStoredValueComesBack_data();
    void everyStoredValueComesBack();
    void everyMaskBitComesBack_data();
    void everyMaskBitComesBack();
    void geometryIsBoundedToTheScreen_data();
    void geometryIsBoundedToTheScreen();
    void olderFirmwareKeepsHiddenControlsNeutral();
    void restoredPixelSurvivesNewDataUntilThePointerMoves();
    void lastPathAsUtf8AndEmpty();
    void lastPathInLatin1KeepsItsFolder();
    void wideIntegersAreLimitedNotWrapped_data();
    void wideIntegersAreLimitedNotWrapped();
    void unreadableDividerKeepsThePreviousOne_data();
    void unreadableDividerKeepsThePreviousOne();
    void writtenFileReadsBackToTheSameState();

private:
    // A window started from the base settings with these bytes appended to
    // the file as they are (a later group's keys override the base's).
    std::unique_ptr<MainWindow> startWithLines(const QByteArray &lines)
    {
        writeSettingsFile(work->filePath("in.ini"), baseSettings());
        QFile f(work->filePath("in.ini"));
        // A failed open or a short write yields nullptr, which callers catch with QVERIFY(w)
        // before using the window.
        if (!f.open(QIODevice::Append) || f.write(lines) != lines.size())
            return nullptr;
        f.close();
        // The simulated board is reset for the Tessiva program before the window is built, as the
        // restarts later in this file also do.
        sim::SimConfig config;
        config.program = sim::Program::Tessiva;
        sim::reset(config);
        return std::make_unique<MainWindow>(work->filePath("in.ini"), QString());
    }
    // The file "Save settings" proposes, its dialog cancelled.
    QString proposedSettingsFile(MainWindow &w)
    {
        // The cancel is queued before the click because the dialog opens inside click();
        // seen.last() then holds that dialog's proposed file.
        answerer->cancel();
        widget<QPushButton>(w, "saveSettings")->click();
        return answerer->seen.last().proposedFile;
    }
};

void TestSettingsRestore::everyStoredValueComesBack_data()
{
    // For "start" rows the window starts from file and before stays empty; for "load" and "reset"
    // it starts from before.
    QTest::addColumn<Keys>("before");   // the file the window starts from
    QTest::addColumn<QString>("action");  // "start" (from file), "load" it, or "reset"
    QTest::addColumn<Keys>("file");
    QTest::addColumn<Keys>("expected");

    const Keys base = baseSettings();
    // The frequency 20 lies above the 4 Hz that farState's length allows, so it comes back only if
    // the read applies the new length 100000 before it limits the frequency.
    QTest::newRow("frequency above the limit of the window before")
        << farState() << "load"
        << withKeys(base, {{"Acquisition/Length", 100000}, {"Preview/Frequency", 20}})
        << Keys{{"prevFrequency", 20}, {"acqTime", 100000}};
    // Without a correction reset nothing configures the board during the
    // read, which would set the ranges on the way.
    QTest::newRow("frequency above the limit, correction kept")
        << farState() << "load"
        << withKeys(base, {{"Acquisition/Length", 100000}, {"Preview/Frequency", 20},
                           {"Processing/Reset", false}, {"Preview/Histogram", 200}})
        << Keys{{"prevFrequency", 20}, {"histField", 200}};
    // acqTime is expected to stay at farState's 5000000 beside the reset table's values, and the x
    // range 0 to 560 matches rawHistLength 560.
    QTest::newRow("reset from a slow reference clock")
        << farState() << "reset" << Keys()
        << Keys{{"prevFrequency", 5}, {"refClkCombo", 7}, {"acqTime", 5000000},
                {"memoryModeCombo", 0}, {"rawHistLength", 560}, {"acqMuxSwitch", true},
                {"clkDiv", 50}, {"clkHigh", 25}, {"histField", 0},
                {"x.lower", 0.0}, {"x.upper", 560.0}, {"y.lower", 0.0}, {"y.upper", 65535.0}};
    // A timestamp mode with a y range up to 1000000, far above the 65535 the reset table uses,
    // read both at start and over a window in histogram mode.
    const Keys timestamps = withKeys(base, {{"Histogram/MemMode", 2},
                                            {"Histogram/MemCount", 300},
                                            {"Preview/Xmin", 5.0},
                                            {"Preview/Xmax", 300.0},
                                            {"Preview/Ymin", 10.0},
                                            {"Preview/Ymax", 1000000.0}});
    const Keys timestampState{{"memoryModeCombo", 2}, {"rawHistLength", 300},
                              {"x.lower", 5.0}, {"x.upper", 300.0},
                              {"y.lower", 10.0}, {"y.upper", 1000000.0}};
    QTest::newRow("timestamp ranges at start") << Keys() << "start" << timestamps << timestampState;
    QTest::newRow("timestamp ranges over histogram mode") << base << "load" << timestamps
                                                          << timestampState;
    // farState's MemMode 1 is replaced by the base file's mode, and the ranges must follow the new
    // length 1000 and a y maximum of 60000.
    QTest::newRow("histogram mode over a timestamp mode")
        << farState() << "load"
        << withKeys(base, {{"Histogram/MemCount", 1000}, {"Preview/Xmin", 0.0},
                           {"Preview/Xmax", 1000.0}, {"Preview/Ymax", 60000.0}})
        << Keys{{"rawHistLength", 1000}, {"x.upper", 1000.0}, {"y.upper", 60000.0}};
    QTest::newRow("x range and rotation position at start")
        << Keys() << "start"
        << withKeys(base, {{"Histogram/MemCount", 1000}, {"Processing/RotPos", 800},
                           {"Preview/Xmin", 50.0}, {"Preview/Xmax", 400.0}})
        << Keys{{"rotPosField", 800}, {"x.lower", 50.0}, {"x.upper", 400.0}};
    // farState selects multiplexer group 1 with switching off; pixel 200 must still be restored
    // and switching turned back on.
    QTest::newRow("pixel beyond the multiplexer group of the state before")
        << farState() << "load" << withKeys(base, {{"Preview/Histogram", 200}})
        << Keys{{"histField", 200}, {"acqMuxSwitch", true}};
    // A high time of 60 does not fit farState's divider 4, so it must be applied after the divider
    // 100 from the same file.
    QTest::newRow("high time of a longer divider")
        << farState() << "load"
        << withKeys(base, {{"Clocking/HighTime", 60}, {"Clocking/Divider", 100}})
        << Keys{{"clkDiv", 100}, {"clkHigh", 60}};
    // Expected clamps: frequency 100 becomes 60, high time 30 under divider 10 becomes 9, Ymin -5
    // becomes 0 and Ymax 1e12 becomes 65535.
    QTest::newRow("values no range allows stay clamped")
        << farState() << "load"
        << withKeys(base, {{"Acquisition/Length", 1000}, {"Preview/Frequency", 100},
                           {"Clocking/Divider", 10}, {"Clocking/HighTime", 30},
                           {"Preview/Ymin", -5.0}, {"Preview/Ymax", 1e12}})
        << Keys{{"prevFrequency", 60}, {"clkHigh", 9}, {"y.lower", 0.0}, {"y.upper", 65535.0}};
}

void TestSettingsRestore::everyStoredValueComesBack()
{
    QFETCH(Keys, before);
    QFETCH(QString, action);
    QFETCH(Keys, file);
    QFETCH(Keys, expected);

    std::unique_ptr<MainWindow> w = build(action == "start" ? file : before);
    if (action == "load") {
        writeSettingsFile(work->filePath("load.ini"), file);
        answerer->choose(work->filePath("load.ini"));
        widget<QPushButton>(*w, "loadSettings")->click();
    } else if (action == "reset") {
        // Reset asks for confirmation, so Yes is queued before the click.
        answerer->press(QMessageBox::Yes);
        widget<QPushButton>(*w, "resetSettings")->click();
    }
    const QStringList wrong = differences(*w, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // No queued answer is left over, so each queued answer met the dialog it was queued for.
    QCOMPARE(answerer->pending(), 0);
}

void TestSettingsRestore::everyMaskBitComesBack_data()
{
    QTest::addColumn<QString>("action");  // "start", "load" or "reset"
    QTest::addColumn<MaskWords>("before");
    QTest::addColumn<MaskWords>("file");
    // Each mask case runs under all three actions, giving three rows per case named "action:
    // case".
    for (const MaskCase &c : maskCases()) {
        for (const char *action : {"start", "load", "reset"})
            QTest::addRow("%s: %s", action, c.name) << QString(action) << c.before << c.file;
    }
}

void TestSettingsRestore::everyMaskBitComesBack()
{
    QFETCH(QString, action);
    QFETCH(MaskWords, before);
    QFETCH(MaskWords, file);

    // For "start" this union is replaced by file below, since the window never held any mask
    // before.
    MaskWords expected = unionOf(before, file);  // a read never unmasks
    std::unique_ptr<MainWindow> w = build(withMasks(baseSettings(), action == "start" ? file : before));
    if (action == "start") {
        expected = file;
    } else {
        // The state before the action is checked first, so a later failure comes from the load or
        // reset and not from start-up.
        QStringList wrong = maskDifferences(*w, before);
        QVERIFY2(wrong.isEmpty(), qPrintable("before: " + wrong.join("; ")));
    }
    if (action == "load") {
        writeSettingsFile(work->filePath("load.ini"), withMasks(baseSettings(), file));
        answerer->choose(work->filePath("load.ini"));
        widget<QPushButton>(*w, "loadSettings")->click();
    } else if (action == "reset") {
        answerer->press(QMessageBox::Yes);
        widget<QPushButton>(*w, "resetSettings")->click();
        // Reset clears every mask word, whatever before held.
        expected = MaskWords{};
    }
    QStringList wrong = maskDifferences(*w, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    QCOMPARE(answerer->pending(), 0);

    // The file written at exit carries the same words.
    w.reset();
    // Words 0 to 3 become keys Acquisition/Mask0 to Mask3, with the values the controls were just
    // checked against.
    Keys stored;
    for (int g = 0; g < 4; ++g)
        stored.append({QStringLiteral("Acquisition/Mask%1").arg(g), expected[size_t(g)]});
    wrong = fileDifferences(work->filePath("settings.txt"), stored);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestSettingsRestore::geometryIsBoundedToTheScreen_data()
{
    // The test screen (800 x 600) is smaller than the window's least size,
    // as a small laptop screen is: whatever is stored, the window takes at
    // least that size and starts at the screen's top left corner.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("ordinary") << QSize(700, 500) << QPoint(40, 30);
    // 33000 is larger than any screen, so the window must be shrunk to fit the test screen.
    QTest::newRow("huge") << QSize(33000, 33000) << QPoint(0, 0);
    QTest::newRow("far off screen") << QSize(700, 500) << QPoint(-99999, -99999);
    QTest::newRow("huge and far off") << QSize(33000, 33000) << QPoint(99999, 99999);
    // Negative and zero sizes must still end in a window of at least its least size.
    QTest::newRow("negative size far right") << QSize(-500, -500) << QPoint(5000, 100);
    QTest::newRow("zero size at the right edge") << QSize(0, 0) << QPoint(799, 0);
    QTest::newRow("wider than the screen, partly off it") << QSize(2400, 700) << QPoint(-300, 50);
    QTest::newRow("title bar above the screen") << QSize(700, 500) << QPoint(10, -40);
}

void TestSettingsRestore::geometryIsBoundedToTheScreen()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    auto w = build(withKeys(baseSettings(), {{"MainWindow/Size", size}, {"MainWindow/Pos", pos}}));
    QStringList wrong = placementProblems(*w);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // Shown, the window keeps that place (its status bar may add a pixel
    // of height once its size grip shows).
    const QRect placed(w->pos(), w->size());
    // Showing it lets the platform place the window, which could move a window that was accepted
    // while hidden.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->pos(), placed.topLeft());
    wrong = placementProblems(*w);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));

    // The place is stored and comes back as it is: nothing drifts.
    const Keys stored{{"MainWindow/Size", w->size()}, {"MainWindow/Pos", w->pos()}};
    // Destroying the window writes settings.txt, which must hold the size and position it had
    // while shown.
    w.reset();
    wrong = fileDifferences(work->filePath("settings.txt"), stored);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // Two more restarts each feed the file just written back as input, so a small shift on each
    // cycle would add up and fail here.
    for (int run = 0; run < 2; ++run) {
        QVERIFY(QFile::rename(work->filePath("settings.txt"), work->filePath("again.ini")));
        sim::SimConfig config;
        config.program = sim::Program::Tessiva;
        sim::reset(config);
        auto again = std::make_unique<MainWindow>(work->filePath("again.ini"), QString());
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        again.reset();
        // The input is removed because QFile::rename does not overwrite an existing file, which
        // would make the next cycle's rename fail.
        QFile::remove(work->filePath("again.ini"));
        wrong = fileDifferences(work->filePath("settings.txt"), stored);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }
}

void TestSettingsRestore::olderFirmwareKeepsHiddenControlsNeutral()
{
    sim::SimConfig config;
    config.firmwareTimestamp = 0x20150722;  // before the pixel mask and the sync signal
    // Mask0 value 5 is binary 101, so pixels 0 and 2, and bit 0 of Mask2 is pixel 2 × 64 = 128:
    // the pixels checked below.
    const Keys masked = withKeys(baseSettings(), {{"Acquisition/Sync", true},
                                                 {"Acquisition/SyncSig", 1},
                                                 {"Acquisition/Mask0", quint64(5)},
                                                 {"Acquisition/Mask2", quint64(1)}});
    auto w = build(masked, config);
    // dynamic_cast to a reference throws std::bad_cast if unit 4 is not a TdcUnit, ending the test
    // rather than reading the wrong unit.
    const auto &tdc = dynamic_cast<const sim::TdcUnit &>(*sim::board().unit(4));
    // Checks both the controls and the board's TDC state, labelled with when so a failure names
    // the step.
    auto check = [&](const char *when) {
        auto *list = widget<QListWidget>(*w, "maskList");
        for (int p : {0, 2, 128})
            QVERIFY2(list->item(p)->checkState() == Qt::Unchecked, when);
        QVERIFY2(widget<QComboBox>(*w, "syncSigCombo")->currentIndex() == 0, when);
        // What reached the board: no pixel masked, the first sync signal.
        for (int p : {0, 2, 128})
            QVERIFY2(!tdc.state().masked(p), when);
        QVERIFY2(!tdc.state().syncOnTdcTrigger(), when);
    };
    check("after start");

    writeSettingsFile(work->filePath("load.ini"), masked);
    answerer->choose(work->filePath("load.ini"));
    widget<QPushButton>(*w, "loadSettings")->click();
    check("after load");

    answerer->press(QMessageBox::Yes);
    widget<QPushButton>(*w, "resetSettings")->click();
    check("after reset");
    w.reset();
    // The file written at exit holds the neutral values, not the ones the loaded file asked for.
    const QStringList wrong = fileDifferences(
        work->filePath("settings.txt"),
        {{"Acquisition/SyncSig", 0}, {"Acquisition/Mask0", quint64(0)},
         {"Acquisition/Mask2", quint64(0)}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestSettingsRestore::restoredPixelSurvivesNewDataUntilThePointerMoves()
{
    auto w = build(withKeys(baseSettings(), {{"Preview/Histogram", 42},
                                             {"Preview/FollowMouse", true},
                                             {"MainWindow/Tab", 0}}));
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    auto *hist = widget<QSpinBox>(*w, "histField");
    QCOMPARE(hist->value(), 42);

    // New data (a preview frame) report the bar's selection: the restored one.
    QSignalSpy changed(bar, &IntensityBar::elemChanged);
    // 256 equal values, one per pixel, so the selection cannot follow any peak.
    bar->dataChanged(std::vector<uint32_t>(256, 3));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 42);
    QCOMPARE(hist->value(), 42);

    // The pointer moving over the bar is what follows the mouse.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The x coordinate is the middle of pixel 7 of 256: with a bar 512 wide, 7.5 × 512 / 256 = 15.
    const QPoint at(int((7 + 0.5) * bar->width() / 256.0), bar->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QCOMPARE(hist->value(), 7);
    w.reset();
    // The moved-to pixel 7, not the restored 42, is what the exit writes.
    const QStringList wrong =
        fileDifferences(work->filePath("settings.txt"), {{"Preview/Histogram", 7}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestSettingsRestore::lastPathAsUtf8AndEmpty()
{
    // A path typed into the file by hand, in UTF-8.
    const QString folder = work->filePath(QStringLiteral("Mess\u00e9_\u6e2c\u5b9a"));
    QVERIFY(QDir().mkpath(folder));
    // The appended [MainWindow] group comes after the base file's, so its LastPath is the one
    // read.
    auto w = startWithLines("\n[MainWindow]\nLastPath=" + folder.toUtf8() + "\n");
    QVERIFY(w);
    const QString settingsProposal = proposedSettingsFile(*w);
    QVERIFY2(settingsProposal.startsWith(folder + "/settings_"), qPrintable(settingsProposal));
    w.reset();
    QCOMPARE(SettingsFile(work->filePath("settings.txt")).value("MainWindow/LastPath").toString(),
             folder);

    // No last path yet: the proposals lie in the working directory.
    w = build(withKeys(baseSettings(), {{"MainWindow/LastPath", QString()}}));
    // One cancel for each dialog; their proposals are seen at 1 and 2 because index 0 is the first
    // window's dialog, as the answerer lives for the whole test.
    answerer->cancel();
    widget<QPushButton>(*w, "saveSettings")->click();
    answerer->cancel();
    widget<QPushButton>(*w, "savePreviewButton")->click();
    for (int i : {1, 2}) {
        const QString proposed = answerer->seen.at(i).proposedFile;
        QVERIFY2(QFileInfo(proposed).path() == QDir::currentPath(), qPrintable(proposed));
    }
}

void TestSettingsRestore::lastPathInLatin1KeepsItsFolder()
{
    // A file edited in a Latin-1 editor: the folder's name in Latin-1 bytes,
    // beside a value in UTF-8.
    const QString folder = work->filePath(QStringLiteral("Messung_J\u00fcrgen"));
    QVERIFY(QDir().mkpath(folder));
    // The folder's name is written as Latin-1 bytes while Address holds "café" as UTF-8 bytes (c3
    // a9), so the file mixes both encodings.
    auto w = startWithLines("\n[MainWindow]\nLastPath=" + folder.toLatin1()
                            + "\n[Network]\nAddress=caf\xc3\xa9\n");
    QVERIFY(w);
    const QString settingsProposal = proposedSettingsFile(*w);
    QVERIFY2(settingsProposal.startsWith(folder + "/settings_"), qPrintable(settingsProposal));
    // The exit writes the same folder back, as UTF-8.
    w.reset();
    SettingsFile written(work->filePath("settings.txt"));
    QCOMPARE(written.value("MainWindow/LastPath").toString(), folder);
    QFile raw(work->filePath("settings.txt"));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The raw bytes are searched, because reading through SettingsFile would not show which
    // encoding was written.
    QVERIFY(raw.readAll().contains(folder.toUtf8()));
    // A value of the file in UTF-8 reads as UTF-8 beside it.
    QCOMPARE(SettingsFile(work->filePath("in.ini")).value("Network/Address").toString(),
             QStringLiteral("caf\u00e9"));
}

void TestSettingsRestore::wideIntegersAreLimitedNotWrapped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("toMaximum");  // else to the minimum
    // Each key paired with the spin box that shows it.
    const struct {
        const char *key, *control;
    } keys[] = {{"Intensity/Length", "intTime"}, {"Acquisition/Length", "acqTime"},
                {"Acquisition/Cycles", "acqCycles"}, {"Histogram/MemCount", "rawHistLength"},
                {"Network/Port", "netPort"}};
    for (const auto &k : keys) {
        // 4294967297 is 2^32 + 1 and -4294967295 is 1 below -2^32 + 2, so truncated to 32 bits
        // both would wrap to 1; 99999999999999999999 exceeds even 64 bits; -2147483649 is one
        // below the int minimum.
        QTest::addRow("%s 4294967297", k.key) << k.key << k.control << "4294967297" << true;
        QTest::addRow("%s 99999999999999999999", k.key) << k.key << k.control
                                                        << "99999999999999999999" << true;
        QTest::addRow("%s -2147483649", k.key) << k.key << k.control << "-2147483649" << false;
        QTest::addRow("%s -4294967295", k.key) << k.key << k.control << "-4294967295" << false;
    }
}

void TestSettingsRestore::wideIntegersAreLimitedNotWrapped()
{
    QFETCH(QString, key);
    QFETCH(QString, control);
    QFETCH(QString, stored);
    QFETCH(bool, toMaximum);
    for (const char *action : {"start", "load"}) {
        const Keys file = withKeys(baseSettings(), {{key, stored}});
        // strcmp is needed because action is a const char *, where == would compare pointers.
        auto w = build(std::strcmp(action, "start") == 0 ? file : baseSettings());
        if (std::strcmp(action, "load") == 0) {
            writeSettingsFile(work->filePath("load.ini"), file);
            answerer->choose(work->filePath("load.ini"));
            widget<QPushButton>(*w, "loadSettings")->click();
        }
        auto *spin = widget<QSpinBox>(*w, control);
        // The clamp goes to the spin box's own bound, whatever that control's range is.
        QVERIFY2(spin->value() == (toMaximum ? spin->maximum() : spin->minimum()),
                 qPrintable(QString("%1: %2").arg(action).arg(spin->value())));
    }
}

void TestSettingsRestore::unreadableDividerKeepsThePreviousOne_data()
{
    QTest::addColumn<QString>("stored");
    // Text, a negative number, 2^32 (one past the 4294967295 the message names) and a number too
    // wide for 64 bits.
    QTest::newRow("text") << "fast";
    QTest::newRow("negative") << "-5";
    QTest::newRow("2^32") << "4294967296";
    QTest::newRow("beyond 64 bits") << "99999999999999999999";
}

void TestSettingsRestore::unreadableDividerKeepsThePreviousOne()
{
    QFETCH(QString, stored);
    auto w = build(withKeys(baseSettings(), {{"Clocking/Divider", 40}, {"Clocking/HighTime", 20}}));
    writeSettingsFile(work->filePath("load.ini"),
                      withKeys(baseSettings(), {{"Clocking/Divider", stored}, {"Clocking/HighTime", 20}}));
    answerer->choose(work->filePath("load.ini"));
    std::vector<std::string> lines;
    {
        // Standard error is captured only inside this block; its lines are copied out before the
        // capture ends.
        CerrCapture capture;
        widget<QPushButton>(*w, "loadSettings")->click();
        lines = capture.lines();
    }
    QCOMPARE(widget<QSpinBox>(*w, "clkDiv")->value(), 40);
    const std::string line = "Trigger divider \"" + stored.toStdString()
                             + "\" is not a number from 0 to 4294967295: 40 is kept.";
    // The message must appear exactly once, not once per pass over the settings.
    QVERIFY2(std::count(lines.begin(), lines.end(), line) == 1, line.c_str());
    // The board keeps dividing by 40, never by 1.
    const size_t from = traceSize();
    // invokeMethod calls the slot by name and returns false if no such method exists.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    const Words trigger = registerValues(blocksSince(from), 3);
    QVERIFY(!trigger.empty());
    // Divide bit and half the divider less one; the source bits aside.
    QCOMPARE(trigger.front() & ~0x01100000u, 0x40010013u);

    // At start-up the form's value is kept.
    lines.clear();
    {
        CerrCapture capture;
        // At start-up no earlier load set a divider, so the kept value is whatever the form held,
        // and it must be above 1 and named in the message.
        w = build(withKeys(baseSettings(), {{"Clocking/Divider", stored}}));
        lines = capture.lines();
    }
    const int kept = widget<QSpinBox>(*w, "clkDiv")->value();
    QVERIFY(kept > 1);
    const std::string startLine = "Trigger divider \"" + stored.toStdString()
                                  + "\" is not a number from 0 to 4294967295: "
                                  + std::to_string(kept) + " is kept.";
    QVERIFY2(std::count(lines.begin(), lines.end(), startLine) == 1, startLine.c_str());
}

void TestSettingsRestore::writtenFileReadsBackToTheSameState()
{
    // Values that each depend on another key read after them.
    const Keys stored = withKeys(
        baseSettings(),
        {{"MainWindow/Size", QSize(640, 480)}, {"MainWindow/Pos", QPoint(30, 20)},
         {"MainWindow/LastPath", QStringLiteral("/data/J\u00fcrgen")},
         {"Acquisition/Length", 100000}, {"Preview/Frequency", 20},
         {"Preview/Histogram", 100}, {"Preview/FollowMouse", true},
         {"Histogram/MemMode", 1}, {"Histogram/MemCount", 500}, {"Processing/RotPos", 450},
         {"Preview/Xmin", 3.0}, {"Preview/Xmax", 250.0},
         {"Preview/Ymin", 0.0}, {"Preview/Ymax", 5000000.0},
         {"Clocking/Divider", 200}, {"Clocking/HighTime", 150},
         {"Acquisition/Mask1", quint64(6)}});
    // The window is placed as it can be on the test screen; from then on
    // its place stays.
    Keys placed;
    {
        // The window lives only in this block; its destruction writes the settings.txt checked
        // below.
        auto w = build(stored);
        placed = withGeometry(stored, *w);
    }
    QStringList wrong = fileDifferences(work->filePath("settings.txt"), placed);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));

    QVERIFY(QFile::rename(work->filePath("settings.txt"), work->filePath("again.ini")));
    sim::SimConfig config;
    config.program = sim::Program::Tessiva;
    sim::reset(config);
    // A window created and destroyed at once, never shown, must write the same file again.
    std::make_unique<MainWindow>(work->filePath("again.ini"), QString()).reset();
    wrong = fileDifferences(work->filePath("settings.txt"), placed);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // No dialog opened during either start or exit.
    QVERIFY(answerer->seen.isEmpty());
}

QTEST_MAIN(TestSettingsRestore)

#include "test_settings_restore.moc"
