// Tessiva's settings file on the simulated board: every key written and
// read back, files without saved state, mask keys, and the Reset, Load and
// Save settings buttons.
#include "mainwindowtest.h"

using namespace mainwindowtest;

// Qt Test runs each private slot below as one test case, with init before it and cleanup after it;
// a slot whose name ends in _data supplies the rows for the test of the same name.
class TestWindowSettings : public MainWindowTest {
    Q_OBJECT

private slots:
    // If enterWorkspace returns false, the case fails here, before its test body runs. cleanup
    // then leaves the workspace after every case, whether it passed or failed.
    void init() { QVERIFY(enterWorkspace()); }
    void cleanup() { leaveWorkspace(); }

    void settingsRoundTripKeyByKey();
    void missingSavedStateAsksToReset_data();
    void missingSavedStateAsksToReset();
    void fileWithOnlyTheTabKeyReadsZeros();
    void maskKeysOnlyAddMaskedPixels();
    void resetSettingsKeepsGeometryPageAndPort();
    void loadSettingsReadsTheChosenFile();
    void saveSettingsWritesATimeStampedCopy();
    void cancelledDialogsChangeNothing();
    void processingLabelFollowsBothResetFlags_data();
    void processingLabelFollowsBothResetFlags();
};

// The argument to completeSettings becomes MainWindow/LastPath. Later tests rely on this when they
// pass path("start") and expect that value back in settings.txt.
void TestWindowSettings::settingsRoundTripKeyByKey()
{
    const Keys keys = completeSettings(work->path());
    writeSettingsFile(path("in.ini"), keys);
    // The file's bytes are taken before any window exists. The check that follows can then prove
    // the window never rewrites the file it was given.
    const QByteArray original = [&] {
        QFile f(path("in.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // The window takes more than the test screen: it is placed where it can
    // be reached, and from then on keeps its place.
    Keys placed = keys;
    {
        // The window lives only inside this block. Destroying it is what writes settings.txt and
        // rotation.txt into the working directory.
        auto w = build(path("in.ini"));
        QVERIFY2(placementProblems(*w).isEmpty(), qPrintable(placementProblems(*w).join("; ")));
        // withGeometry swaps in the geometry the window really took on the test screen. The later
        // comparisons therefore expect the placed position, not the one in in.ini.
        placed = withGeometry(keys, *w);
        QCOMPARE(widget<QTabWidget>(*w, "tabWidget")->currentIndex(), 3);
        QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 3);
        QCOMPARE(widget<QSpinBox>(*w, "rawHistLength")->value(), 600);
        const QCPRange x = widget<QCustomPlot>(*w, "histogramPlot")->xAxis->range();
        QCOMPARE(x.lower, 20.0);
        QCOMPARE(x.upper, 500.0);
    }
    // Written at exit to "settings.txt", the named file left as it was.
    QVERIFY(QFile::exists(path("settings.txt")));
    QVERIFY(QFile::exists(path("rotation.txt")));
    QFile in(path("in.ini"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), original);
    // differingKeys gives one text for each key whose stored value does not match. An empty list
    // means every listed key matched.
    QStringList wrong = differingKeys(path("settings.txt"), placed);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));

    // What was written at exit is read back to the same state, the window's
    // place included (no drift from run to run).
    QVERIFY(QFile::rename(path("settings.txt"), path("second.ini")));
    {
        auto w = build(path("second.ini"));
    }
    wrong = differingKeys(path("settings.txt"), placed);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // A file with saved state and a present device open without any question in either run.
    QVERIFY(answerer->seen.isEmpty());
}

// Each row gives whether in.ini exists, the button the reset question gets, and the value each
// named widget must show afterwards.
void TestWindowSettings::missingSavedStateAsksToReset_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<Keys>("expected");   // object name, value after construction

    // These are the values a Yes gives, checked widget by widget through widgetValue.
    const Keys resetValues = {
        {"persistenceField", 1}, {"prevFrequency", 5}, {"checkAutoUpdate", false},
        {"checkFixX", true}, {"checkFixY", false}, {"checkBinary", false},
        {"intCycles", 1}, {"intDelay", 0}, {"intTime", 5000000}, {"checkIntBinary", false},
        {"acqCycles", 1}, {"acqSync", false}, {"syncSigCombo", 0}, {"acqDelay", 0},
        {"acqTime", 5000000}, {"acqMuxSwitch", true}, {"acqMuxInit", 0},
        {"acqMemSwitch", true}, {"acqReadMem", true},
        {"refClkCombo", 7}, {"checkExternalClock", false}, {"clkDiv", 50}, {"clkHigh", 25},
        {"checkTrigSrc", true},
        {"refCombo", 0}, {"globalOffset", 0}, {"histCompCheck", false},
        {"memoryModeCombo", 0}, {"rawHistLength", 560},
        {"procPerPixel", false}, {"procInSegments", 1}, {"procOutLength", 400},
        {"rotPosField", 200},
    };
    // After No nothing is read or reset. These are the values the window shows when no settings
    // are applied at all.
    const Keys formValues = {
        {"checkAutoUpdate", true}, {"acqTime", 500000},
        {"refClkCombo", 6}, {"clkDiv", 2}, {"checkTrigSrc", false},
        {"rawHistLength", 700}, {"procOutLength", 480}, {"rotPosField", 0},
    };
    QTest::newRow("no file, Yes") << false << int(QMessageBox::Yes) << resetValues;
    QTest::newRow("no file, No") << false << int(QMessageBox::No) << formValues;
    QTest::newRow("file without Tab, Yes") << true << int(QMessageBox::Yes) << resetValues;
}

void TestWindowSettings::missingSavedStateAsksToReset()
{
    QFETCH(bool, fileExists);
    QFETCH(int, answer);
    QFETCH(Keys, expected);
    // Only this branch writes in.ini: complete settings without MainWindow/Tab. With fileExists
    // false, build gets the path of a file that does not exist.
    if (fileExists) {
        // Saved values, but no saved state: none of them is read.
        Keys keys = completeSettings(work->path());
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [](const auto &k) { return k.first == "MainWindow/Tab"; }),
                   keys.end());
        writeSettingsFile(path("in.ini"), keys);
    }
    // The answer is queued before build because the question is asked inside the constructor.
    answerer->press(QMessageBox::StandardButton(answer));
    auto w = build(path("in.ini"));

    // The device is present in this test, so the reset question is the only one asked.
    QCOMPARE(answerer->seen.size(), 1);
    const ModalAnswerer::Seen &q = answerer->seen.first();
    QCOMPARE(q.title, QString("Reset settings"));
    QCOMPARE(q.text, QString("Are you sure?"));
    QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(q.defaultButton, QMessageBox::No);
    QStringList wrong;
    for (const auto &k : expected) {
        const QVariant actual = widgetValue(*w, k.first);
        if (actual != k.second)
            wrong << QStringLiteral("%1: %2 instead of %3")
                         .arg(k.first, actual.toString(), k.second.toString());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // After Yes the histogram's x axis spans 0 to 560, the same number as the reset rawHistLength.
    if (answer == QMessageBox::Yes) {
        const QCPRange x = widget<QCustomPlot>(*w, "histogramPlot")->xAxis->range();
        QCOMPARE(x.lower, 0.0);
        QCOMPARE(x.upper, 560.0);
        QCOMPARE(widget<QCustomPlot>(*w, "histogramPlot")->yAxis->range().lower, 0.0);
    }
    // The window, the page, the port and lastPath are not part of a reset.
    QCOMPARE(widget<QTabWidget>(*w, "tabWidget")->currentIndex(), 0);
    // Both tab 0 and port 1024 hold in every row. 1024 is also what a missing port key reads as in
    // fileWithOnlyTheTabKeyReadsZeros.
    QCOMPARE(widget<QSpinBox>(*w, "netPort")->value(), 1024);
}

void TestWindowSettings::fileWithOnlyTheTabKeyReadsZeros()
{
    // The Tab key alone counts as saved state, so no reset question is asked, yet every other key
    // is missing.
    writeSettingsFile(path("in.ini"), {{"MainWindow/Tab", 0}});
    auto w = build(path("in.ini"));
    QVERIFY(answerer->seen.isEmpty());
    // 400 x 400 at 200, 200, as the window can take it.
    QVERIFY2(placementProblems(*w).isEmpty(), qPrintable(placementProblems(*w).join("; ")));
    // Missing ints read as 0 and are clamped by their spin boxes; missing
    // bools read as false.
    QCOMPARE(widget<QSpinBox>(*w, "prevFrequency")->value(), 1);
    // A missing int reads as 0, and each spin box raises it to its lowest value: 1 for
    // prevFrequency, 2 for intTime and 1024 for netPort.
    QCOMPARE(widget<QSpinBox>(*w, "intTime")->value(), 2);
    QCOMPARE(widget<QSpinBox>(*w, "netPort")->value(), 1024);
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 0);
    QVERIFY(!widget<QAbstractButton>(*w, "acqMuxSwitch")->isChecked());
    QVERIFY(!widget<QAbstractButton>(*w, "checkAutoUpdate")->isChecked());
}

void TestWindowSettings::maskKeysOnlyAddMaskedPixels()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    auto *list = widget<QListWidget>(*w, "maskList");
    // Mask0 = 5, Mask1 = 65, Mask3 = bits 0 and 63.
    const QList<int> masked = {0, 2, 64, 70, 192, 255};
    // Each mask key covers 64 pixels, and pixel = 64 * key number + bit. Mask0 = 5 sets bits 0 and
    // 2, giving pixels 0 and 2. Mask1 = 65 sets bits 0 and 6, giving 64 and 70. Mask3 bits 0 and
    // 63 give 192 and 255.
    for (int p = 0; p < 256; ++p)
        QCOMPARE(list->item(p)->checkState() == Qt::Checked, masked.contains(p));

    // Loading a file that masks pixel 64 only leaves pixel 70 masked too.
    list->item(2)->setCheckState(Qt::Unchecked);
    // In the other file Mask0 masks nothing and Mask1 masks pixel 64 only. The checks after
    // loading show keys only tick pixels and never untick them: 0 and 70 stay ticked and 2 stays
    // unticked.
    Keys other = completeSettings(work->path());
    for (auto &k : other) {
        if (k.first == "Acquisition/Mask0")
            k.second = quint64(0);
        if (k.first == "Acquisition/Mask1")
            k.second = quint64(1);
    }
    writeSettingsFile(path("other.ini"), other);
    answerer->choose(path("other.ini"));
    widget<QPushButton>(*w, "loadSettings")->click();
    // The one modal seen is the file chooser, answered with other.ini.
    QCOMPARE(answerer->seen.size(), 1);
    QVERIFY(list->item(64)->checkState() == Qt::Checked);
    QVERIFY(list->item(70)->checkState() == Qt::Checked);
    QVERIFY(list->item(0)->checkState() == Qt::Checked);
    QVERIFY(list->item(2)->checkState() == Qt::Unchecked);
}

void TestWindowSettings::resetSettingsKeepsGeometryPageAndPort()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    const QRect geometryBefore(w->pos(), w->size());

    // No leaves the form untouched: refClkCombo keeps index 3 from in.ini.
    answerer->press(QMessageBox::No);
    widget<QPushButton>(*w, "resetSettings")->click();
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 3);

    // Yes brings back the reset values, but the size, position, page and port 4567 from in.ini
    // stay.
    answerer->press(QMessageBox::Yes);
    widget<QPushButton>(*w, "resetSettings")->click();
    QCOMPARE(answerer->seen.size(), 2);
    QCOMPARE(answerer->seen.at(1).title, QString("Reset settings"));
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 7);
    QCOMPARE(widget<QSpinBox>(*w, "rawHistLength")->value(), 560);
    QCOMPARE(widget<QSpinBox>(*w, "rotPosField")->value(), 200);
    QCOMPARE(w->size(), geometryBefore.size());
    QCOMPARE(w->pos(), geometryBefore.topLeft());
    QCOMPARE(widget<QTabWidget>(*w, "tabWidget")->currentIndex(), 3);
    QCOMPARE(widget<QSpinBox>(*w, "netPort")->value(), 4567);
    // Destroying the window writes settings.txt. It must hold the unchanged lastPath, the port and
    // RotReset true after the reset.
    w.reset();
    const QStringList wrong =
        differingKeys(path("settings.txt"), {{"MainWindow/LastPath", work->path()},
                                             {"Processing/RotReset", true},
                                             {"Network/Port", 4567}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestWindowSettings::loadSettingsReadsTheChosenFile()
{
    // The dialog must open in "start", the lastPath of in.ini. The chosen file lies in "other",
    // while its own LastPath names "fromfile", a directory never created.
    QDir(work->path()).mkdir("start");
    QDir(work->path()).mkdir("other");
    writeSettingsFile(path("in.ini"), completeSettings(path("start")));
    auto w = build(path("in.ini"));

    Keys loaded = completeSettings(path("fromfile"));
    for (auto &k : loaded) {
        if (k.first == "Clocking/IntRef")
            k.second = 5;
        if (k.first == "Network/Port")
            k.second = 5001;
    }
    writeSettingsFile(path("other/load.ini"), loaded);
    // choose makes the next file dialog return this path. The loaded file sets IntRef 5 and port
    // 5001, both checked below.
    answerer->choose(path("other/load.ini"));
    widget<QPushButton>(*w, "loadSettings")->click();

    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen.first().title, QString("Choose settings file"));
    QCOMPARE(answerer->seen.first().directory, path("start"));
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 5);
    QCOMPARE(widget<QSpinBox>(*w, "netPort")->value(), 5001);
    // lastPath comes from the file, not from where the file was found.
    w.reset();
    const QStringList wrong =
        differingKeys(path("settings.txt"), {{"MainWindow/LastPath", path("fromfile")}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestWindowSettings::saveSettingsWritesATimeStampedCopy()
{
    QDir(work->path()).mkdir("start");
    QDir(work->path()).mkdir("elsewhere");
    const Keys keys = completeSettings(path("start"));
    writeSettingsFile(path("in.ini"), keys);
    auto w = build(path("in.ini"));
    // rotation.txt is removed first, so its presence later shows the save wrote it again.
    QFile::remove(path("rotation.txt"));

    answerer->choose(path("elsewhere/copy.ini"));
    widget<QPushButton>(*w, "saveSettings")->click();
    QCOMPARE(answerer->seen.size(), 1);
    const ModalAnswerer::Seen &d = answerer->seen.first();
    QCOMPARE(d.title, QString("Choose save file name"));
    // The proposed name sits in the current lastPath directory and has the form settings_ + six
    // digits + _ + six digits + .txt.
    const QRegularExpression proposal(
        "^" + QRegularExpression::escape(path("start")) + "/settings_\\d{6}_\\d{6}\\.txt$");
    QVERIFY2(proposal.match(d.proposedFile).hasMatch(), qPrintable(d.proposedFile));

    // The copy holds every value, with the new lastPath.
    Keys expected = withGeometry(keys, *w);
    for (auto &k : expected) {
        if (k.first == "MainWindow/LastPath")
            k.second = path("elsewhere");
    }
    const QStringList wrong = differingKeys(path("elsewhere/copy.ini"), expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // The side file of the working directory is rewritten with every write.
    QVERIFY(QFile::exists(path("rotation.txt")));
    // The next proposal starts in the new directory.
    answerer->cancel();
    widget<QPushButton>(*w, "saveSettings")->click();
    QCOMPARE(answerer->seen.size(), 2);
    QVERIFY(answerer->seen.at(1).proposedFile.startsWith(path("elsewhere") + "/settings_"));
}

void TestWindowSettings::cancelledDialogsChangeNothing()
{
    QDir(work->path()).mkdir("start");
    writeSettingsFile(path("in.ini"), completeSettings(path("start")));
    auto w = build(path("in.ini"));
    // With rotation.txt removed, its absence later shows no write happened. The empty "start"
    // directory shows no copy was saved either.
    QFile::remove(path("rotation.txt"));

    answerer->cancel();
    widget<QPushButton>(*w, "saveSettings")->click();
    answerer->cancel();
    widget<QPushButton>(*w, "loadSettings")->click();
    // Both dialogs were shown and cancelled: the form keeps refClkCombo 3, and settings.txt keeps
    // LastPath at "start".
    QCOMPARE(answerer->seen.size(), 2);
    QVERIFY(!QFile::exists(path("rotation.txt")));
    QCOMPARE(QDir(path("start")).entryList(QDir::Files), QStringList());
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 3);
    w.reset();
    const QStringList wrong =
        differingKeys(path("settings.txt"), {{"MainWindow/LastPath", path("start")}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

// Each row sets Processing/RotReset in the file and names the label the status bar must then show:
// off when the shifts are reset, on when they are sent.
void TestWindowSettings::processingLabelFollowsBothResetFlags_data()
{
    QTest::addColumn<bool>("rotationReset");
    QTest::addColumn<QString>("label");
    QTest::newRow("correction off, shifts reset") << true << "Processing off";
    QTest::newRow("correction off, shifts sent") << false << "Processing on";
}

void TestWindowSettings::processingLabelFollowsBothResetFlags()
{
    QFETCH(bool, rotationReset);
    QFETCH(QString, label);
    Keys keys = completeSettings(work->path());
    for (auto &k : keys) {
        if (k.first == "Processing/RotReset")
            k.second = rotationReset;
    }
    writeSettingsFile(path("in.ini"), keys);
    auto w = build(path("in.ini"));
    // One status poll is run by hand rather than waiting for the 500 ms timer, so the label is
    // current before it is read.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    const QStringList texts = statusBarTexts(*w);
    QVERIFY2(texts.contains(label), qPrintable(texts.join('|')));
}

int main(int argc, char *argv[])
{
    // As the program does: the window is laid out at the desktop scale.
    enableDesktopScaling();
    // enableDesktopScaling runs before this, as the program itself does, so the window is built at
    // the desktop scale.
    QApplication app(argc, argv);
    TestWindowSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_settings.moc"
