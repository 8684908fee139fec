// Tessiva's operations on the simulated board when the board's answers
// fall out of step: an answer that comes late (at each position of each
// operation, by many amounts, with the user waiting before the next
// operation), surplus bytes after one answer, a status poll that fails,
// a correction Reset the board takes only in part, and what the
// connection display says meanwhile. No answer may ever be shown, saved or
// accumulated as another request's; a failed operation says so where the
// user looks and leaves nothing to save.
#include "linkopstest.h"

#include <QComboBox>
#include <QSettings>

#include "proctestsupport.h"

using namespace linkopstest;

class TestLinkOps : public LinkOpsTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkspace()); }
    void cleanup() { leaveWorkspace(); }

    void lateAnswerIsNeverTakenForAnother_data();
    void lateAnswerIsNeverTakenForAnother();
    void lateAnswerThenAWaitBeforeTheNextOperation_data();
    void lateAnswerThenAWaitBeforeTheNextOperation();
    void surplusWithinAnOperationFailsIt_data();
    void surplusWithinAnOperationFailsIt();
    void failedPollShowsNothingAndSaysSoOnce();
    void counterRunIsCompleteOnlyWithItsClosingSettings();
    void previewFrameWithoutItsWaitWordIsNotAccumulated();
    void correctionResetTakenInPartKeepsTheCorrection();
    void connectionDisplayFollowsTheLink();

private:
    // The late answer at one position of one operation, then the next
    // operations after waitMs: nothing of another answer is shown or saved.
    void runLateAnswer(const QString &operation, int answer, int lateMs, int waitMs);
};

void TestLinkOps::runLateAnswer(const QString &operation, int answer, int lateMs, int waitMs)
{
    auto w = connectedWindow();
    const size_t from = configtest::traceSize();
    const int statsBefore = widget<QSpinBox>(*w, "statsDisplay")->value();

    makeAnswerLate(answer, lateMs);
    runOperation(*w, operation);
    // What the operation met shows where the user looks: a whole one
    // leaves no mark, a failed one leaves nothing to save.
    if (operation == "acquisition" && widget<QPushButton>(*w, "acqSaveButton")->isEnabled())
        QVERIFY(!marked(*w, "acqRunButton"));
    if (operation == "counters")
        QCOMPARE(widget<QPushButton>(*w, "intSaveButton")->isEnabled(),
                 !marked(*w, "intRunButton"));
    if (operation == "preview") {
        const bool whole = widget<QPushButton>(*w, "savePreviewButton")->isEnabled();
        QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), statsBefore + (whole ? 1 : 0));
    }
    checkClockShownTrue(*w, from);

    // The user waits, then goes on: every later answer is that request's.
    sim::board().clock().advance(waitMs);
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(w.get(), "statusTimeout");
        checkClockShownTrue(*w, from);
        const Acquired got = acquire(*w, QString("next%1.dat").arg(i));
        QVERIFY2(got != Acquired::Wrong, qPrintable(usbLog(*w)));
    }
}

void TestLinkOps::lateAnswerIsNeverTakenForAnother_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("lateMs");
    // Later answers: nextOperationGetsItsOwnAnswerAfterProof.
    for (const Position &p : positions)
        for (int lateMs : latenesses)
            if (withinQuietTime(p, lateMs))
                QTest::addRow("%s, %d ms", p.name, lateMs) << p.operation << p.answer << lateMs;
}

void TestLinkOps::lateAnswerIsNeverTakenForAnother()
{
    QFETCH(QString, operation);
    QFETCH(int, answer);
    QFETCH(int, lateMs);
    runLateAnswer(operation, answer, lateMs, 0);
}

void TestLinkOps::lateAnswerThenAWaitBeforeTheNextOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("waitMs");
    for (const Position &p : positions)
        for (int lateMs : {300, 2300, 6000, 47000})
            for (int waitS : {1, 5, 30})
                if (withinQuietTime(p, lateMs))
                    QTest::addRow("%s, %d ms, then %d s", p.name, lateMs, waitS)
                        << p.operation << p.answer << lateMs << waitS * 1000;
}

void TestLinkOps::lateAnswerThenAWaitBeforeTheNextOperation()
{
    QFETCH(QString, operation);
    QFETCH(int, answer);
    QFETCH(int, lateMs);
    QFETCH(int, waitMs);
    runLateAnswer(operation, answer, lateMs, waitMs);
}

void TestLinkOps::surplusWithinAnOperationFailsIt_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("bytes");
    for (const char *op : {"poll", "counters"})
        for (int bytes : {4, 512, 4096, 10000})
            QTest::addRow("%s, %d bytes", op, bytes) << op << bytes;
}

// Bytes no request asked for after an answer that the operation follows
// with more requests (the poll's clock status, the counter run before its
// closing settings): the operation's answers were out of step, and nothing
// of it counts.
void TestLinkOps::surplusWithinAnOperationFailsIt()
{
    QFETCH(QString, operation);
    QFETCH(int, bytes);
    auto w = connectedWindow();
    const size_t from = configtest::traceSize();
    const QString logBefore = usbLog(*w);

    sim::board().config().surplusInBytes = bytes;
    runOperation(*w, operation);
    sim::board().config().surplusInBytes = 0;

    const QString added = usbLog(*w).mid(logBefore.size());
    if (operation == "poll") {
        QVERIFY2(added.contains("Error: The status poll failed (the answers were out of step)"),
                 qPrintable(added));
    } else {
        QVERIFY(!widget<QPushButton>(*w, "intSaveButton")->isEnabled());
        QVERIFY(marked(*w, "intRunButton"));
        QVERIFY2(added.contains("Error: Incomplete intensity run (the answers were out of step): "
                                "1026 of 1026 words arrived"),
                 qPrintable(added));
    }
    // The run's failure puts the link out of step; the configuration it
    // sends again afterwards in step brings it back.
    if (operation == "poll")
        QVERIFY2(widget<QLabel>(*w, "labelOnOff")->text().startsWith("Not connected ("),
                 qPrintable(widget<QLabel>(*w, "labelOnOff")->text()));
    checkClockShownTrue(*w, from);
}

// A run of failed polls is one line in the Debug log, not one per poll;
// the connection display shows the state meanwhile, and the next poll in
// step brings "Connected" back.
void TestLinkOps::failedPollShowsNothingAndSaysSoOnce()
{
    auto w = connectedWindow();
    auto *state = widget<QLabel>(*w, "labelOnOff");
    QCOMPARE(state->text(), QString("Connected"));
    const size_t from = configtest::traceSize();
    const auto failureLines = [&] { return usbLog(*w).count("Error: The status poll failed ("); };

    CerrCapture cerr;
    for (int run = 1; run <= 2; ++run) {
        // The board stops answering.
        sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered();
        for (int i = 0; i < 13; ++i)
            QMetaObject::invokeMethod(w.get(), "statusTimeout");
        QCOMPARE(failureLines(), run);
        QVERIFY2(state->text().startsWith("Not connected ("), qPrintable(state->text()));
        auto *bar = w->findChild<QLabel *>("linkStateLabel");
        QVERIFY(bar);
        QCOMPARE(bar->text(), state->text());
        checkClockShownTrue(*w, from);

        sim::board().config().inTimeoutAfterBytes = -1;
        QMetaObject::invokeMethod(w.get(), "statusTimeout");
        QMetaObject::invokeMethod(w.get(), "statusTimeout");
        QCOMPARE(state->text(), QString("Connected"));
        QCOMPARE(failureLines(), run);
        checkClockShownTrue(*w, from);
    }
}

// SAVECOUNTERS, the Save button and the mark all follow the whole run: its
// last exchange is the closing configuration.
void TestLinkOps::counterRunIsCompleteOnlyWithItsClosingSettings()
{
    auto w = connectedWindow();
    auto *run = widget<QPushButton>(*w, "intRunButton");
    auto *save = widget<QPushButton>(*w, "intSaveButton");
    // The OUT bytes of a whole run: its settings, its block of 5 words,
    // its closing settings.
    const int64_t mark = sim::board().outAcceptedBytes();
    run->click();
    QVERIFY(save->isEnabled());
    QVERIFY(run->icon().isNull());
    const int64_t runBytes = sim::board().outAcceptedBytes() - mark;
    QVERIFY(runBytes > 20 + 2 * 12);

    // The settings and the run block reach the board, the closing settings
    // only in part.
    sim::board().config().outAcceptBytes = sim::board().outAcceptedBytes() + runBytes - 12;
    run->click();
    QVERIFY(!save->isEnabled());
    QVERIFY(!run->icon().isNull());
    QVERIFY2(usbLog(*w).contains("Error: Incomplete intensity run (the link is blocked): 1026 of "
                                 "1026 words arrived"),
             qPrintable(usbLog(*w)));
}

// Every word of the frame arrives, its wait-cycle word does not: the frame
// is not added to the density data or the display, the waiting time is not
// drawn from another word, and the frame is not saved.
void TestLinkOps::previewFrameWithoutItsWaitWordIsNotAccumulated()
{
    auto w = connectedWindow();
    auto *stats = widget<QSpinBox>(*w, "statsDisplay");
    auto *wait = widget<QLabel>(*w, "waitCyclesDisp");
    QVERIFY(QMetaObject::invokeMethod(w.get(), "updatePreview"));
    QCOMPARE(stats->value(), 1);
    const QString waitShown = wait->text();

    sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 89600 * 4;
    QVERIFY(QMetaObject::invokeMethod(w.get(), "updatePreview"));
    QCOMPARE(stats->value(), 1);
    QCOMPARE(wait->text(), waitShown);
    QVERIFY(!widget<QPushButton>(*w, "savePreviewButton")->isEnabled());
    QVERIFY2(usbLog(*w).contains("): 89600 of 89600 words arrived, the wait-cycle word did not"),
             qPrintable(usbLog(*w)));

    // The same for the read-back of the inactive buffer (one group of 64
    // pixels): not drawn, marked on its button.
    sim::board().config().inTimeoutAfterBytes = -1;
    widget<QPushButton>(*w, "usbResetButton")->click();
    widget<QPushButton>(*w, "acqReadMemButton")->click();
    QVERIFY(!marked(*w, "acqReadMemButton"));
    const QString readBackWait = wait->text();
    sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 350 * 64 * 4;
    widget<QPushButton>(*w, "acqReadMemButton")->click();
    QVERIFY(marked(*w, "acqReadMemButton"));
    QCOMPARE(wait->text(), readBackWait);
    QVERIFY2(usbLog(*w).contains("Error: Incomplete read-back (")
                 && usbLog(*w).contains("): 22400 of 22400 words arrived, the wait-cycle word did "
                                        "not; nothing is shown."),
             qPrintable(usbLog(*w)));
}

// The identity program the board took only in part: the board keeps the
// correction it runs, and so does the window (and the settings it stores);
// Write and Reset stay usable, and the Debug log names the failure.
void TestLinkOps::correctionResetTakenInPartKeepsTheCorrection()
{
    const uint32_t raw = 700;
    auto w = connectedWindow();
    // A correction computed from uneven density data, and written.
    const std::vector<uint64_t> density = proctest::unevenDensity(raw);
    proctest::writeFile(path("dens.txt"), proctest::densityText(density));
    answerer->choose(path("dens.txt"));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "on_procDataLoadButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "on_procButton_clicked"));
    auto *write = widget<QPushButton>(*w, "procWriteButton");
    auto *reset = widget<QPushButton>(*w, "procResetButton");
    QVERIFY(write->isEnabled());
    write->click();
    const QString onLength = widget<QLineEdit>(*w, "procLength")->text();
    const int onHistogram = widget<QSpinBox>(*w, "endHistLength")->value();
    QVERIFY(onLength != "N/A");
    QVERIFY(onHistogram != int(raw));
    const std::vector<uint32_t> programOnBoard = proctest::boardProgram();

    // The board takes the first 100 bytes of the identity program.
    sim::board().config().outAcceptBytes = sim::board().outAcceptedBytes() + 100;
    reset->click();
    QCOMPARE(widget<QLineEdit>(*w, "procLength")->text(), onLength);
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), onHistogram);
    QVERIFY(write->isEnabled());
    QVERIFY(reset->isEnabled());
    QVERIFY2(usbLog(*w).contains("Error: The identity program did not reach the board (the link "
                                 "is blocked); the correction in use stays as it was."),
             qPrintable(usbLog(*w)));
    QCOMPARE(proctest::boardProgram(), programOnBoard);
    // The status bar still says the correction is on.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    bool saysOn = false;
    for (const QLabel *label : w->findChildren<QLabel *>())
        saysOn = saysOn || label->text() == "Processing on";
    QVERIFY(saysOn);

    // The settings keep the correction as on.
    w.reset();
    QSettings stored(path("settings.txt"), QSettings::IniFormat);
    QCOMPARE(stored.value("Processing/Reset").toBool(), false);
}

// "Connected" (green) only while the link is open and its answers in
// step: not after an unplug, not after a "Reset connection" that found no
// board, not while the link is blocked.
void TestLinkOps::connectionDisplayFollowsTheLink()
{
    auto w = connectedWindow();
    auto *state = widget<QLabel>(*w, "labelOnOff");
    QCOMPARE(state->text(), QString("Connected"));

    // Unplugged: the next operation finds the device gone.
    sim::board().config().lostDevice = true;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QCOMPARE(state->text(), QString("Not connected"));

    // "Reset connection" while it is still away.
    sim::board().config().lostDevice = false;
    sim::board().config().devicePresent = false;
    widget<QPushButton>(*w, "usbResetButton")->click();
    QCOMPARE(state->text(), QString("Not connected"));

    // Plugged in again.
    sim::board().config().devicePresent = true;
    widget<QPushButton>(*w, "usbResetButton")->click();
    QCOMPARE(state->text(), QString("Connected"));

    // A write the board does not take blocks the link.
    sim::board().config().outAcceptBytes = sim::board().outAcceptedBytes() + 4;
    widget<QPushButton>(*w, "acqMemSwitchButton")->click();
    QCOMPARE(state->text(), QString("Not connected (the link is blocked)"));
    QCOMPARE(w->findChild<QLabel *>("linkStateLabel")->text(), state->text());

    // A "Reset connection" whose connection meets a late answer is not
    // green either, also once the settings after it went out in step.
    sim::board().config().outAcceptBytes = -1;
    makeAnswerLate(1, 2300);
    widget<QPushButton>(*w, "usbResetButton")->click();
    QCOMPARE(state->text(), QString("Not connected"));
    QVERIFY(widget<QLabel>(*w, "linkStateLabel")->isVisibleTo(w.get()));
}

QTEST_MAIN(TestLinkOps)

#include "test_linkops.moc"
