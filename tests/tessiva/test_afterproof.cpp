// What Tessiva gives with a link that shows, before each operation, that
// its answers are back in step (and names a short read on a healthy link
// as its own cause): after a late answer of any lateness, or surplus bytes,
// the next operations get their own answers whole, and the lines name the
// words that are missing.
#include "linkopstest.h"

#include <QFile>
#include <QTemporaryDir>

#include "programrun.h"

using namespace linkopstest;

namespace {

const SimulatedProgram kTessiva{SIMULATE_SCRIPT, TESSIVA_BUILD_DIR, "tessiva"};

}  // namespace

class TestAfterProof : public LinkOpsTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkspace()); }
    void cleanup() { leaveWorkspace(); }

    void surplusAfterTheLastAnswerFailsItsOperationAfterProof_data();
    void surplusAfterTheLastAnswerFailsItsOperationAfterProof();
    void nextOperationGetsItsOwnAnswerAfterProof_data();
    void nextOperationGetsItsOwnAnswerAfterProof();
    void nextOperationAfterAWaitGetsItsOwnAnswerAfterProof_data();
    void nextOperationAfterAWaitGetsItsOwnAnswerAfterProof();
    void surplusThenTheNextOperationGetsItsOwnAnswerAfterProof_data();
    void surplusThenTheNextOperationGetsItsOwnAnswerAfterProof();
    void shortReadNamesMissingWordsAfterProof();
    void batchRunCausesAfterProof_data();
    void batchRunCausesAfterProof();
};

void TestAfterProof::surplusAfterTheLastAnswerFailsItsOperationAfterProof_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("bytes");
    for (const char *op : {"poll", "counters", "acquisition", "preview", "readback"})
        for (int bytes : {4, 512, 4096, 10000})
            QTest::addRow("%s, %d bytes", op, bytes) << op << bytes;
}

// Bytes no request asked for after the operation's last answer: input
// left over at its end, so its answers were out of step, and nothing of
// it counts.
void TestAfterProof::surplusAfterTheLastAnswerFailsItsOperationAfterProof()
{
    QFETCH(QString, operation);
    QFETCH(int, bytes);
    auto w = connectedWindow();
    const size_t from = configtest::traceSize();
    const int statsBefore = widget<QSpinBox>(*w, "statsDisplay")->value();
    const QString logBefore = usbLog(*w);

    sim::board().config().surplusInBytes = bytes;
    runOperation(*w, operation);
    sim::board().config().surplusInBytes = 0;

    const QString added = usbLog(*w).mid(logBefore.size());
    if (operation == "poll") {
        QVERIFY2(added.contains("Error: The status poll failed ("), qPrintable(added));
    } else if (operation == "counters") {
        QVERIFY(!widget<QPushButton>(*w, "intSaveButton")->isEnabled());
        QVERIFY(marked(*w, "intRunButton"));
        QVERIFY2(added.contains("Error: Incomplete intensity run ("), qPrintable(added));
    } else if (operation == "acquisition") {
        QVERIFY(!widget<QPushButton>(*w, "acqSaveButton")->isEnabled());
        QVERIFY(marked(*w, "acqRunButton"));
        QVERIFY2(added.contains("Error: Incomplete acquisition (the answers were out of step): "
                                "89600 of 89600 words arrived"),
                 qPrintable(added));
    } else if (operation == "preview") {
        QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), statsBefore);
        QVERIFY(!widget<QPushButton>(*w, "savePreviewButton")->isEnabled());
        QVERIFY2(added.contains("Error: Incomplete frame (the answers were out of step)"),
                 qPrintable(added));
    } else {
        QVERIFY(marked(*w, "acqReadMemButton"));
        QVERIFY2(added.contains("Error: Incomplete read-back (the answers were out of step)"),
                 qPrintable(added));
    }
    QVERIFY2(widget<QLabel>(*w, "labelOnOff")->text().startsWith("Not connected ("),
             qPrintable(widget<QLabel>(*w, "labelOnOff")->text()));
    checkClockShownTrue(*w, from);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(acquire(*w, QString("next%1.dat").arg(i)) != Acquired::Wrong,
                 qPrintable(usbLog(*w)));
}

void TestAfterProof::nextOperationGetsItsOwnAnswerAfterProof_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("waitMs");
    for (const Position &p : positions)
        for (int lateMs : latenesses)
            QTest::addRow("%s, %d ms", p.name, lateMs) << p.operation << p.answer << lateMs << 0;
}

void TestAfterProof::nextOperationAfterAWaitGetsItsOwnAnswerAfterProof_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("waitMs");
    for (const Position &p : positions)
        for (int lateMs : {1100, 2300, 6000, 20000, 47000})
            for (int waitS : {1, 5, 30})
                QTest::addRow("%s, %d ms, then %d s", p.name, lateMs, waitS)
                    << p.operation << p.answer << lateMs << waitS * 1000;
}

void TestAfterProof::nextOperationAfterAWaitGetsItsOwnAnswerAfterProof()
{
    nextOperationGetsItsOwnAnswerAfterProof();
}

// The operation that met the late answer may fail; the next ones do not:
// the poll shows the board's clock, the acquisition its own words.
void TestAfterProof::nextOperationGetsItsOwnAnswerAfterProof()
{
    QFETCH(QString, operation);
    QFETCH(int, answer);
    QFETCH(int, lateMs);
    QFETCH(int, waitMs);
    auto w = connectedWindow();
    const size_t from = configtest::traceSize();
    makeAnswerLate(answer, lateMs);
    runOperation(*w, operation);
    sim::board().clock().advance(waitMs);
    // Each poll first shows the answers back in step, waiting at most the
    // late read's timeout and 2 s; until the late answer has come, a poll
    // does not start and says why. None shows another request's words.
    QLabel *state = widget<QLabel>(*w, "labelOnOff");
    for (int poll = 0; poll < 3 + lateMs / 2000 && state->text() != "Connected"; ++poll) {
        QMetaObject::invokeMethod(w.get(), "statusTimeout");
        QVERIFY2(state->text() == "Connected" || state->text().startsWith("Not connected ("),
                 qPrintable(state->text()));
    }
    QCOMPARE(state->text(), QString("Connected"));
    checkClockShownTrue(*w, from);
    QVERIFY2(acquire(*w, "next.dat") == Acquired::Own, qPrintable(usbLog(*w)));
}

void TestAfterProof::surplusThenTheNextOperationGetsItsOwnAnswerAfterProof_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("bytes");
    for (const char *op : {"poll", "counters", "acquisition", "preview", "readback"})
        for (int bytes : {4, 512, 4096, 10000})
            QTest::addRow("%s, %d bytes", op, bytes) << op << bytes;
}

void TestAfterProof::surplusThenTheNextOperationGetsItsOwnAnswerAfterProof()
{
    QFETCH(QString, operation);
    QFETCH(int, bytes);
    auto w = connectedWindow();
    sim::board().config().surplusInBytes = bytes;
    runOperation(*w, operation);
    sim::board().config().surplusInBytes = 0;
    QVERIFY2(acquire(*w, "next.dat") == Acquired::Own, qPrintable(usbLog(*w)));
    QCOMPARE(widget<QLabel>(*w, "labelOnOff")->text(), QString("Connected"));
}

// A read that came back short on a healthy link: the link's own cause.
void TestAfterProof::shortReadNamesMissingWordsAfterProof()
{
    auto w = connectedWindow();
    sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 4000;
    widget<QPushButton>(*w, "acqRunButton")->click();
    QVERIFY2(usbLog(*w).contains("Error: Incomplete acquisition (words of an answer were "
                                 "missing): 1000 of 89600 words arrived"),
             qPrintable(usbLog(*w)));
    // The rest of that answer comes; a poll shows the answers back in step.
    sim::board().config().inTimeoutAfterBytes = -1;
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    QCOMPARE(widget<QLabel>(*w, "labelOnOff")->text(), QString("Connected"));
    sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 89600 * 4;
    QVERIFY(QMetaObject::invokeMethod(w.get(), "updatePreview"));
    QVERIFY2(usbLog(*w).contains("Error: Incomplete frame (words of an answer were missing): "
                                 "89600 of 89600 words arrived, the wait-cycle word did not"),
             qPrintable(usbLog(*w)));
}

void TestAfterProof::batchRunCausesAfterProof_data()
{
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<QString>("line");
    QTest::newRow("acquisition's words late")
        << QStringList{"CAMSIM_LATE_ANSWER_AT=3", "CAMSIM_LATE_ANSWER_MS=23000"}
        << "Error: Incomplete acquisition (words of an answer were missing): 0 of 143360 words "
           "arrived; \"out\" was not written.";
    // 4 timestamp bytes, 12 of the clock status, then the run's words.
    QTest::newRow("only the wait-cycle word missing")
        << QStringList{QString("CAMSIM_IN_TIMEOUT_AFTER_BYTES=%1").arg(16 + 143360 * 4)}
        << "Error: Incomplete acquisition (words of an answer were missing): 143360 of 143360 "
           "words arrived, the wait-cycle word did not; \"out\" was not written.";
}

// The whole line of a batch run, with the link's own cause.
void TestAfterProof::batchRunCausesAfterProof()
{
    QFETCH(QStringList, knobs);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    acqtest::writeSettings(dir.filePath("my.ini"), dir.path(), Keys{{"Acquisition/Cycles", 2}});
    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", "my.ini", "-r", "out"},
                                        knobs + QStringList{"CAMSIM_CLOCK=virtual"});
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(line), qPrintable(run.err));
}

QTEST_MAIN(TestAfterProof)

#include "test_afterproof.moc"
