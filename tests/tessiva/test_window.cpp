// Tessiva's main window on the simulated board: construction with and
// without a device, the connection display and "Reset connection", the
// status poll, the page keys and the ways the loop ends.
#include "mainwindowtest.h"

using namespace mainwindowtest;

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

const char *const childNoDeviceFlag = "--child-no-device";

}  // namespace

class TestWindow : public MainWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkspace()); }
    void cleanup() { leaveWorkspace(); }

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
    void pageKeysWrapAround();
    void clickOnIntensityBarSelectsThePixel();
    void escapeAndQuitEndTheLoopAndWriteSettings_data();
    void escapeAndQuitEndTheLoopAndWriteSettings();
};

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
        // What the board sent past the budget reaches the connection's
        // reads: it is not shown as connected.
        QVERIFY(widget<QLabel>(*w, "labelOnOff")->text() != QString("Connected"));
    } else {
        // Everything the board still had was read and dropped.
        QCOMPARE(sim::board().inAvailable(), size_t(0));
        QVERIFY2(messages.empty(), messages.c_str());
    }
    // A board that still sends after the drain gave up is not in step:
    // its connection is not shown as made.
    QCOMPARE(widget<QLabel>(*w, "labelOnOff")->text() == "Connected", !stopsAtLimit);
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
