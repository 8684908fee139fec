// Tessiva's main window on the simulated board: construction with and
// without a device, the connection display and "Reset connection", the
// settings file and its buttons, the status poll and the page keys.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include <qcustomplot.h>

#include "board.h"
#include "drain.h"
#include "intensitybar.h"
#include "mainwindow.h"
#include "formfit.h"
#include "modalanswerer.h"
#include "streamcapture.h"
#include "desktopscaling.h"
#include "windowplacement.h"
#include "windowtest.h"
#include "windowtestsupport.h"

namespace {

// A board unit that sends a given number of words whenever the board is
// reset, like a board that still delivers answers to earlier commands.
class SendsAfterReset : public sim::Unit {
public:
    explicit SendsAfterReset(size_t words) : words(words) {}
    void onBlock(const std::vector<uint32_t> &, sim::Board &) override {}
    void onBoardReset(sim::Board &board) override
    {
        board.answerWords(std::vector<uint32_t>(words, 0xA5A5A5A5u));
    }

private:
    size_t words;
};

// Its slot names an object that does not exist.
class SlotWithoutObject : public QObject {
    Q_OBJECT
public slots:
    void on_noSuchObject_clicked() {}
};

// A complete settings file whose values differ from both the form's initial
// values and the reset values, and agree with one another (divider and high
// time, window length and preview frequency, segments and length), so that
// nothing in the window has a reason to change them.
Keys completeSettings(const QString &lastPath)
{
    return {
        {"MainWindow/Size", QSize(700, 500)},
        {"MainWindow/Pos", QPoint(120, 80)},
        {"MainWindow/Tab", 3},
        {"MainWindow/LastPath", lastPath},
        {"Preview/Persistence", 7},
        {"Preview/Frequency", 3},
        {"Preview/AutoRepeat", true},
        {"Preview/Histogram", 12},
        {"Preview/FollowMouse", true},
        {"Preview/FixX", false},
        {"Preview/FixY", true},
        // A part of the histogram: the start's processing reset shows the
        // whole of it on the way, and the stored range still comes back.
        {"Preview/Xmin", 20.0},
        {"Preview/Xmax", 500.0},
        {"Preview/Ymin", 5.0},
        {"Preview/Ymax", 30000.0},
        {"Preview/Binary", true},
        {"Intensity/Cycles", 9},
        {"Intensity/Delay", 33},
        {"Intensity/Length", 123456},
        {"Intensity/Binary", true},
        {"Acquisition/Cycles", 4},
        {"Acquisition/Sync", true},
        {"Acquisition/SyncSig", 1},
        {"Acquisition/Delay", 77},
        {"Acquisition/Length", 1000000},
        {"Acquisition/SwitchMux", true},
        {"Acquisition/Mux", 2},
        {"Acquisition/SwitchMem", false},
        {"Acquisition/Read", false},
        {"Acquisition/Mask0", quint64(5)},
        {"Acquisition/Mask1", quint64(65)},
        {"Acquisition/Mask2", quint64(0)},
        {"Acquisition/Mask3", quint64(0x8000000000000001ull)},
        {"Clocking/IntRef", 3},
        {"Clocking/UseExt", false},
        {"Clocking/Divider", 10},
        {"Clocking/HighTime", 5},
        {"Clocking/TrigSrc", false},
        {"Histogram/RefSignal", 1},
        {"Histogram/CodeOffset", 42},
        {"Histogram/Compress", true},
        {"Histogram/MemMode", 0},
        {"Histogram/MemCount", 600},
        {"Processing/PerPixel", true},
        {"Processing/Segments", 2},
        {"Processing/Bins", 300},
        {"Processing/RotPos", 150},
        {"Processing/Reset", true},
        {"Processing/RotReset", true},
        {"Network/Port", 4567},
    };
}


// The keys of the file whose stored value differs from the expected one,
// each with both values, compared as the expected value's type.
QStringList differingKeys(const QString &fileName, const Keys &expected)
{
    QSettings settings(fileName, QSettings::IniFormat);
    QStringList wrong;
    for (const auto &k : expected) {
        QVariant actual = settings.value(k.first);
        const QString shown = actual.toString();
        if (!actual.isValid() || !actual.convert(k.second.userType()) || actual != k.second)
            wrong << QStringLiteral("%1: %2 instead of %3")
                         .arg(k.first, shown, k.second.toString());
    }
    return wrong;
}


// The value a settings key restores into its widget: spin box value, check
// box state or combo box index.
QVariant widgetValue(QWidget &window, const QString &name)
{
    QWidget *w = window.findChild<QWidget *>(name);
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return spin->value();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->isChecked();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentIndex();
    return QVariant();
}

QStringList statusBarTexts(QMainWindow &window)
{
    QStringList texts;
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The window's own timers (not those of its widgets).
QList<QTimer *> windowTimers(QMainWindow &window)
{
    return window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
}

QTimer *statusTimer(QMainWindow &window)
{
    for (QTimer *t : windowTimers(window)) {
        if (t->isActive())
            return t;
    }
    return nullptr;
}

std::vector<sim::TraceEntry> vendorRequests()
{
    return sim::board().trace().controls();
}

const char *const childNoDeviceFlag = "--child-no-device";

}  // namespace

class TestWindow : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buildsTheWindowAroundTheForm();
    void slotNamesMatchTheForm();
    void formShowsEverythingWhole_data();
    void formShowsEverythingWhole();
    void connectsToAPresentDevice();
    void continuesWithoutDeviceAndConnectsOnReset();
    void declinedDeviceQuestionEndsWithoutSettings();
    void deviceQuestionComesBeforeSettingsQuestion();
    void resetConnectionDrainsWithinABudget_data();
    void resetConnectionDrainsWithinABudget();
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
    void pageKeysWrapAround();
    void clickOnIntensityBarSelectsThePixel();
    void escapeAndQuitEndTheLoopAndWriteSettings_data();
    void escapeAndQuitEndTheLoopAndWriteSettings();

private:
    // A window built from a settings file, all questions answered by answerer.
    std::unique_ptr<MainWindow> build(const QString &settingsFile);

};

void TestWindow::init()
{
    // The window reads and writes its state files in the working directory.
    QVERIFY(enterWorkspace());
}

void TestWindow::cleanup()
{
    leaveWorkspace();
}

std::unique_ptr<MainWindow> TestWindow::build(const QString &settingsFile)
{
    return std::make_unique<MainWindow>(settingsFile, QString());
}

void TestWindow::buildsTheWindowAroundTheForm()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    QVERIFY(answerer->seen.isEmpty());

    // The drawings the form cannot hold.
    for (const char *name : {"acqBg", "refBg", "histBg", "procBg"})
        QVERIFY2(widget<QSvgWidget>(*w, name)->renderer()->isValid(), name);
    for (const char *name : {"startPreviewButton", "savePreviewButton", "resetDisplayButton"}) {
        auto *button = widget<QPushButton>(*w, name);
        QVERIFY2(!button->icon().isNull(), name);
        QCOMPARE(button->iconSize(), QSize(45, 45));
    }
    for (const char *name : {"extButton", "trigSrcButton"}) {
        auto *button = widget<QPushButton>(*w, name);
        QVERIFY2(!button->icon().isNull(), name);
        QCOMPARE(button->iconSize(), QSize(40, 100));
    }

    // The 256 pixel-mask items, in pixel order.
    auto *list = widget<QListWidget>(*w, "maskList");
    QCOMPARE(list->count(), 256);
    for (int p = 0; p < 256; ++p) {
        QListWidgetItem *item = list->item(p);
        QCOMPARE(item->text(), QString::number(p));
        QVERIFY(item->flags() & Qt::ItemIsUserCheckable);
    }

    // Status bar, left to right.
    const QStringList texts = statusBarTexts(*w);
    QVERIFY2(texts.contains("Histogram: 0, Intensity: 0"), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains("Processing off"), qPrintable(texts.join('|')));

    // The poll runs every 500 ms; the preview timer waits for the user.
    QTimer *active = statusTimer(*w);
    QVERIFY(active);
    QCOMPARE(active->interval(), 500);
    QCOMPARE(windowTimers(*w).size(), 2);
    int running = 0;
    for (QTimer *t : windowTimers(*w))
        running += t->isActive() ? 1 : 0;
    QCOMPARE(running, 1);
}

using SpinValues = QList<QPair<QString, int>>;

void TestWindow::formShowsEverythingWhole_data()
{
    // Spin boxes by name and their values; "!" before a name unticks a
    // check box, a bare name ticks it.
    QTest::addColumn<SpinValues>("values");
    QTest::addColumn<QStringList>("ticks");
    QTest::newRow("saved settings") << SpinValues{} << QStringList{};
    QTest::newRow("longest displays")
        << SpinValues{{"acqCycles", 16383}, {"rawHistLength", 1024},
                                      {"acqTime", 268435456}, {"acqDelay", 268435455},
                                      {"intTime", 268435456}, {"intDelay", 268435455},
                                      {"clkDiv", 3}}
        << QStringList{"acqMuxSwitch", "acqSync"};
    QTest::newRow("slowest trigger")
        << SpinValues{{"clkDiv", 1048576}, {"acqTime", 99999}}
        << QStringList{"!acqMuxSwitch"};
}

void TestWindow::formShowsEverythingWhole()
{
    // Every caption, unit and display whole and every box inside its
    // parent, at the form's size and font, with the longest texts the
    // displays take.
    QFETCH(SpinValues, values);
    QFETCH(QStringList, ticks);
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    stopTimers(*w);
    for (const auto &v : values)
        widget<QSpinBox>(*w, qPrintable(v.first))->setValue(v.second);
    for (QString name : ticks) {
        const bool tick = !name.startsWith('!');
        widget<QCheckBox>(*w, qPrintable(name.remove('!')))->setChecked(tick);
    }
    w->resize(1297, 835);
    QVERIFY2(desktopScaleProblem().isEmpty(), qPrintable(desktopScaleProblem()));
    const QStringList cut = cutOffParts(*w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
}

void TestWindow::slotNamesMatchTheForm()
{
    // A renamed form object leaves its slot unconnected, and Qt only says so
    // in a warning. The three key slots match no object on purpose.
    static QStringList unmatched;
    unmatched.clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) {
            const QRegularExpression slot("No matching signal for (\\w+)");
            const auto m = slot.match(message);
            if (m.hasMatch())
                unmatched << m.captured(1);
        });
    // The warning does reach the handler: a slot for an object that is not
    // there.
    SlotWithoutObject probe;
    QMetaObject::connectSlotsByName(&probe);
    const QStringList probed = unmatched;
    unmatched.clear();

    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    {
        auto w = build(path("in.ini"));
    }
    qInstallMessageHandler(old);
    QCOMPARE(probed, QStringList({"on_noSuchObject_clicked"}));
    for (const char *expected : {"on_escape", "on_tab", "on_shiftTab"})
        unmatched.removeAll(QLatin1String(expected));
    QCOMPARE(unmatched, QStringList());
}

void TestWindow::connectsToAPresentDevice()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    QVERIFY(answerer->seen.isEmpty());
    QCOMPARE(widget<QLabel>(*w, "labelOnOff")->text(), QString("Connected"));
    QVERIFY(!widget<QLabel>(*w, "statusOnOff")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(widget<QPushButton>(*w, "startPreviewButton")->isEnabled());
    // Opening the device resets nothing on the board.
    QVERIFY(vendorRequests().empty());
}

void TestWindow::continuesWithoutDeviceAndConnectsOnReset()
{
    sim::SimConfig config;
    config.devicePresent = false;
    sim::reset(config);
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    answerer->press(QMessageBox::Yes);
    auto w = build(path("in.ini"));

    QCOMPARE(answerer->seen.size(), 1);
    const ModalAnswerer::Seen &q = answerer->seen.first();
    QVERIFY(q.question);
    QCOMPARE(q.title, QString("Device not found"));
    QCOMPARE(q.text, QString("FX3 device not found. Continue anyway?"));
    QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(q.defaultButton, QMessageBox::No);
    QCOMPARE(widget<QLabel>(*w, "labelOnOff")->text(), QString("Not connected"));
    QVERIFY(!widget<QLabel>(*w, "statusOnOff")->pixmap(Qt::ReturnByValue).isNull());

    // An unhealthy link is not polled at all.
    sim::board().trace().clear();
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    QVERIFY(sim::board().trace().entries().empty());

    // The device is plugged in: "Reset connection" reopens, resets the board
    // with requests 4, 5, 4 and shows the connection.
    sim::board().config().devicePresent = true;
    widget<QPushButton>(*w, "usbResetButton")->click();
    const auto requests = vendorRequests();
    QCOMPARE(requests.size(), size_t(3));
    const int expected[3][3] = {{4, 1, 0xFFFE}, {5, 0, 0}, {4, 0, 0xFFFE}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(int(requests[i].bmRequestType), 0x40);
        QCOMPARE(int(requests[i].bRequest), expected[i][0]);
        QCOMPARE(int(requests[i].wValue), expected[i][1]);
        QCOMPARE(int(requests[i].wIndex), expected[i][2]);
    }
    QCOMPARE(widget<QLabel>(*w, "labelOnOff")->text(), QString("Connected"));
    QVERIFY(widget<QPushButton>(*w, "startPreviewButton")->isEnabled());
    QCOMPARE(answerer->seen.size(), 1);
}

void TestWindow::declinedDeviceQuestionEndsWithoutSettings()
{
    // The process ends inside the constructor, so it runs as a child.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(childNoDeviceFlag), work->path()});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForFinished(120000), "the declined question did not end the process");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(!QFile::exists(path("settings.txt")));
    QVERIFY(!QFile::exists(path("rotation.txt")));
}

void TestWindow::deviceQuestionComesBeforeSettingsQuestion()
{
    sim::SimConfig config;
    config.devicePresent = false;
    sim::reset(config);
    answerer->press(QMessageBox::Yes);
    answerer->press(QMessageBox::Yes);
    auto w = build(path("missing.ini"));
    QCOMPARE(answerer->seen.size(), 2);
    QCOMPARE(answerer->seen.at(0).title, QString("Device not found"));
    QCOMPARE(answerer->seen.at(1).title, QString("Reset settings"));
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 7);
}

void TestWindow::resetConnectionDrainsWithinABudget_data()
{
    QTest::addColumn<qint64>("sentAfterReset");
    QTest::addColumn<bool>("stopsAtLimit");
    QTest::newRow("a few stale answers") << qint64(1000) << false;
    QTest::newRow("more than a frame") << qint64(131072 + 513) << false;
    QTest::newRow("a board that keeps sending") << qint64(drainWordLimit + 131072) << true;
}

void TestWindow::resetConnectionDrainsWithinABudget()
{
    QFETCH(qint64, sentAfterReset);
    QFETCH(bool, stopsAtLimit);
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    sim::board().setUnit(200, std::make_unique<SendsAfterReset>(size_t(sentAfterReset)));

    std::string messages;
    {
        CerrCapture capture;
        widget<QPushButton>(*w, "usbResetButton")->click();
        messages = capture.text();
    }
    const bool limitReported = messages.find("Drain stopped after") != std::string::npos;
    QCOMPARE(limitReported, stopsAtLimit);
    if (stopsAtLimit) {
        QVERIFY(sim::board().inAvailable() > 0);
    } else {
        // Everything the board still had was read and dropped.
        QCOMPARE(sim::board().inAvailable(), size_t(0));
        QVERIFY2(messages.empty(), messages.c_str());
    }
    QCOMPARE(widget<QLabel>(*w, "labelOnOff")->text(), QString("Connected"));
}

void TestWindow::settingsRoundTripKeyByKey()
{
    const Keys keys = completeSettings(work->path());
    writeSettingsFile(path("in.ini"), keys);
    const QByteArray original = [&] {
        QFile f(path("in.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // The window takes more than the test screen: it is placed where it can
    // be reached, and from then on keeps its place.
    Keys placed = keys;
    {
        auto w = build(path("in.ini"));
        QVERIFY2(placementProblems(*w).isEmpty(), qPrintable(placementProblems(*w).join("; ")));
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
    QVERIFY(answerer->seen.isEmpty());
}

void TestWindow::missingSavedStateAsksToReset_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<Keys>("expected");   // object name, value after construction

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
    const Keys formValues = {
        {"checkAutoUpdate", true}, {"acqTime", 500000},
        {"refClkCombo", 6}, {"clkDiv", 2}, {"checkTrigSrc", false},
        {"rawHistLength", 700}, {"procOutLength", 480}, {"rotPosField", 0},
    };
    QTest::newRow("no file, Yes") << false << int(QMessageBox::Yes) << resetValues;
    QTest::newRow("no file, No") << false << int(QMessageBox::No) << formValues;
    QTest::newRow("file without Tab, Yes") << true << int(QMessageBox::Yes) << resetValues;
}

void TestWindow::missingSavedStateAsksToReset()
{
    QFETCH(bool, fileExists);
    QFETCH(int, answer);
    QFETCH(Keys, expected);
    if (fileExists) {
        // Saved values, but no saved state: none of them is read.
        Keys keys = completeSettings(work->path());
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [](const auto &k) { return k.first == "MainWindow/Tab"; }),
                   keys.end());
        writeSettingsFile(path("in.ini"), keys);
    }
    answerer->press(QMessageBox::StandardButton(answer));
    auto w = build(path("in.ini"));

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
    if (answer == QMessageBox::Yes) {
        const QCPRange x = widget<QCustomPlot>(*w, "histogramPlot")->xAxis->range();
        QCOMPARE(x.lower, 0.0);
        QCOMPARE(x.upper, 560.0);
        QCOMPARE(widget<QCustomPlot>(*w, "histogramPlot")->yAxis->range().lower, 0.0);
    }
    // The window, the page, the port and lastPath are not part of a reset.
    QCOMPARE(widget<QTabWidget>(*w, "tabWidget")->currentIndex(), 0);
    QCOMPARE(widget<QSpinBox>(*w, "netPort")->value(), 1024);
}

void TestWindow::fileWithOnlyTheTabKeyReadsZeros()
{
    writeSettingsFile(path("in.ini"), {{"MainWindow/Tab", 0}});
    auto w = build(path("in.ini"));
    QVERIFY(answerer->seen.isEmpty());
    // 400 x 400 at 200, 200, as the window can take it.
    QVERIFY2(placementProblems(*w).isEmpty(), qPrintable(placementProblems(*w).join("; ")));
    // Missing ints read as 0 and are clamped by their spin boxes; missing
    // bools read as false.
    QCOMPARE(widget<QSpinBox>(*w, "prevFrequency")->value(), 1);
    QCOMPARE(widget<QSpinBox>(*w, "intTime")->value(), 2);
    QCOMPARE(widget<QSpinBox>(*w, "netPort")->value(), 1024);
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 0);
    QVERIFY(!widget<QAbstractButton>(*w, "acqMuxSwitch")->isChecked());
    QVERIFY(!widget<QAbstractButton>(*w, "checkAutoUpdate")->isChecked());
}

void TestWindow::maskKeysOnlyAddMaskedPixels()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    auto *list = widget<QListWidget>(*w, "maskList");
    // Mask0 = 5, Mask1 = 65, Mask3 = bits 0 and 63.
    const QList<int> masked = {0, 2, 64, 70, 192, 255};
    for (int p = 0; p < 256; ++p)
        QCOMPARE(list->item(p)->checkState() == Qt::Checked, masked.contains(p));

    // Loading a file that masks pixel 64 only leaves pixel 70 masked too.
    list->item(2)->setCheckState(Qt::Unchecked);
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
    QCOMPARE(answerer->seen.size(), 1);
    QVERIFY(list->item(64)->checkState() == Qt::Checked);
    QVERIFY(list->item(70)->checkState() == Qt::Checked);
    QVERIFY(list->item(0)->checkState() == Qt::Checked);
    QVERIFY(list->item(2)->checkState() == Qt::Unchecked);
}

void TestWindow::resetSettingsKeepsGeometryPageAndPort()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    const QRect geometryBefore(w->pos(), w->size());

    answerer->press(QMessageBox::No);
    widget<QPushButton>(*w, "resetSettings")->click();
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 3);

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
    w.reset();
    const QStringList wrong =
        differingKeys(path("settings.txt"), {{"MainWindow/LastPath", work->path()},
                                             {"Processing/RotReset", true},
                                             {"Network/Port", 4567}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestWindow::loadSettingsReadsTheChosenFile()
{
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

void TestWindow::saveSettingsWritesATimeStampedCopy()
{
    QDir(work->path()).mkdir("start");
    QDir(work->path()).mkdir("elsewhere");
    const Keys keys = completeSettings(path("start"));
    writeSettingsFile(path("in.ini"), keys);
    auto w = build(path("in.ini"));
    QFile::remove(path("rotation.txt"));

    answerer->choose(path("elsewhere/copy.ini"));
    widget<QPushButton>(*w, "saveSettings")->click();
    QCOMPARE(answerer->seen.size(), 1);
    const ModalAnswerer::Seen &d = answerer->seen.first();
    QCOMPARE(d.title, QString("Choose save file name"));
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

void TestWindow::cancelledDialogsChangeNothing()
{
    QDir(work->path()).mkdir("start");
    writeSettingsFile(path("in.ini"), completeSettings(path("start")));
    auto w = build(path("in.ini"));
    QFile::remove(path("rotation.txt"));

    answerer->cancel();
    widget<QPushButton>(*w, "saveSettings")->click();
    answerer->cancel();
    widget<QPushButton>(*w, "loadSettings")->click();
    QCOMPARE(answerer->seen.size(), 2);
    QVERIFY(!QFile::exists(path("rotation.txt")));
    QCOMPARE(QDir(path("start")).entryList(QDir::Files), QStringList());
    QCOMPARE(widget<QComboBox>(*w, "refClkCombo")->currentIndex(), 3);
    w.reset();
    const QStringList wrong =
        differingKeys(path("settings.txt"), {{"MainWindow/LastPath", path("start")}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestWindow::processingLabelFollowsBothResetFlags_data()
{
    QTest::addColumn<bool>("rotationReset");
    QTest::addColumn<QString>("label");
    QTest::newRow("correction off, shifts reset") << true << "Processing off";
    QTest::newRow("correction off, shifts sent") << false << "Processing on";
}

void TestWindow::processingLabelFollowsBothResetFlags()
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
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    const QStringList texts = statusBarTexts(*w);
    QVERIFY2(texts.contains(label), qPrintable(texts.join('|')));
}

void TestWindow::pageKeysWrapAround()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto *tabs = widget<QTabWidget>(*w, "tabWidget");
    QCOMPARE(tabs->count(), 9);

    tabs->setCurrentIndex(8);
    QTest::keyClick(w.get(), Qt::Key_Tab);
    QCOMPARE(tabs->currentIndex(), 0);
    QTest::keyClick(w.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(tabs->currentIndex(), 8);
    QTest::keyClick(w.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(tabs->currentIndex(), 7);

    // Up and Down step through the pixel histograms.
    auto *hist = widget<QSpinBox>(*w, "histField");
    hist->setValue(12);
    QTest::keyClick(w.get(), Qt::Key_Up);
    QCOMPARE(hist->value(), 13);
    QTest::keyClick(w.get(), Qt::Key_Down);
    QTest::keyClick(w.get(), Qt::Key_Down);
    QCOMPARE(hist->value(), 11);
}

void TestWindow::clickOnIntensityBarSelectsThePixel()
{
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    widget<QTabWidget>(*w, "tabWidget")->setCurrentIndex(0);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *bar = widget<IntensityBar>(*w, "intensityBar");
    bar->dataChanged(std::vector<uint32_t>(256, 1));

    // Pointing at element 40 and releasing the button selects pixel 40.
    const QPoint at(int((40 + 0.5) * bar->width() / 256.0), bar->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(widget<QSpinBox>(*w, "histField")->value(), 40);
}

void TestWindow::escapeAndQuitEndTheLoopAndWriteSettings_data()
{
    QTest::addColumn<bool>("useMenu");
    QTest::newRow("Esc") << false;
    QTest::newRow("File > Quit") << true;
}

void TestWindow::escapeAndQuitEndTheLoopAndWriteSettings()
{
    QFETCH(bool, useMenu);
    writeSettingsFile(path("in.ini"), completeSettings(work->path()));
    auto w = build(path("in.ini"));
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    QTimer::singleShot(0, w.get(), [&] {
        if (useMenu)
            w->findChild<QAction *>("actionQuit")->trigger();
        else
            QTest::keyClick(w.get(), Qt::Key_Escape);
    });
    // Guard only: a quit that does not work must fail, not hang.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    QCOMPARE(QCoreApplication::exec(), 0);
    guard.stop();

    QVERIFY(!QFile::exists(path("settings.txt")));
    w.reset();
    const QStringList wrong = differingKeys(path("settings.txt"), {{"MainWindow/Tab", 3}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

// The child process of declinedDeviceQuestionEndsWithoutSettings: builds a
// window without a device and answers "No". Returning from here means the
// answer did not end the process.
static int runDeclinedDeviceChild(const QString &directory)
{
    QDir::setCurrent(directory);
    sim::SimConfig config;
    config.devicePresent = false;
    sim::reset(config);
    ModalAnswerer answerer;
    answerer.press(QMessageBox::No);
    MainWindow window(QStringLiteral("settings.txt"), QString());
    return 3;
}

int main(int argc, char *argv[])
{
    // As the program does: the form-fit check runs at the desktop scales.
    enableDesktopScaling();
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], childNoDeviceFlag) == 0)
        return runDeclinedDeviceChild(QString::fromLocal8Bit(argv[2]));
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
