// Tessiva2's window when the board's answers come late or bring bytes no
// request asked for: no run, frame or clock status ever shows or saves
// another request's answer, whatever the lateness and however long the
// user waits before the next operation; a failed one names its cause and
// feeds no Save. On the simulated board's virtual clock: the waits cost no
// time.
#include "afterproof.h"
#include "windowtest.h"

#include <functional>

namespace {

// The exchange whose answer comes late.
enum class Late { Own, Poll, Reset };

struct LateCase {
    Late late;
    bool frame;     // the operation after it: a preview frame, else a run
    int lateMs;
    int waitMs;     // the user's pause between the two
};

QString lateName(Late late)
{
    switch (late) {
    case Late::Own: return "own answer";
    case Late::Poll: return "poll before";
    case Late::Reset: return "reset before";
    }
    return QString();
}

const int kLateness[] = {300, 1100, 1700, 2300, 2600, 4500, 5000, 6000, 9000, 20000, 47000};
const int kWaits[] = {0, 1000, 5000, 30000};

// Every case of the tables below: each lateness at each position, the
// user going on at once; and the lateness values beyond the operations'
// timeouts with the user waiting 1, 5 or 30 s first.
std::vector<LateCase> lateCases()
{
    std::vector<LateCase> cases;
    for (Late late : {Late::Own, Late::Poll, Late::Reset})
        for (bool frame : {false, true})
            for (int lateMs : kLateness)
                cases.push_back({late, frame, lateMs, 0});
    for (bool frame : {false, true})
        for (int waitMs : kWaits)
            for (int lateMs : {2600, 6000, 9000, 20000, 47000})
                if (waitMs != 0)
                    cases.push_back({Late::Own, frame, lateMs, waitMs});
    return cases;
}

}  // namespace

class TestWindowFaults : public Tessiva2WindowTest {
    Q_OBJECT

private:
    // A single run or frame with two counting windows, no active time, a
    // run timeout of 2 s; no status poll unless a test makes one.
    void buildForFaults(const QString& runFolder = QString())
    {
        buildWithSettings(withKeys(completeSettings(runFolder.isEmpty() ? dir->path() : runFolder),
                                   {{"Acquisition/AcqRepeat", false}, {"Preview/AutoRepeat", false},
                                    {"Acquisition/WindowCount", 2}, {"Acquisition/ReadActiveTime", false},
                                    {"Acquisition/Binary", true}, {"Acquisition/AcqTimeout", 2}}));
        timerWithInterval(false)->stop();
    }

    Words ownRun(uint64_t index) { return sim::simulateRun(windowsUnit()->settings(), kSeed, index); }

    // One run by hand. Returns true when it was kept for saving; then its
    // words must be the board's run of that index. A failed one must say so
    // where the user looks and leave nothing to save.
    bool runShowsOnlyItsOwnData(const QString& what)
    {
        const uint64_t index = windowsUnit()->runsStarted();
        // The failure's box, if one comes, is closed unanswered.
        const int boxes = answers->seen.size();
        w<QPushButton>("intRunButton")->click();
        timerWithInterval(false)->stop();
        if (!w<QPushButton>("intSaveButton")->isEnabled()) {
            [&] {
                QCOMPARE(answers->seen.size(), boxes + 1);
                QCOMPARE(answers->seen.last().title, QString("Run failed"));
                QVERIFY2(!window->statusBar()->currentMessage().isEmpty(), qPrintable(what));
                QCOMPARE(answers->seen.last().text, window->statusBar()->currentMessage());
                QVERIFY2(w<QLabel>("labelOnOff")->text() != "Connected", qPrintable(what));
            }();
            return false;
        }
        [&] {
            QCOMPARE(answers->seen.size(), boxes);
            const QString file = path(QString("run_%1.dat").arg(index));
            answers->choose(file);
            w<QPushButton>("intSaveButton")->click();
            QVERIFY2(readBinary(file) == ownRun(index),
                     qPrintable(what + ": the saved run is not the board's run " + QString::number(index)));
            QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        }();
        return true;
    }

    // One single frame: either the bars show that frame's own totals, or it
    // is dropped, said so, and the bars stay as they were.
    bool frameShowsOnlyItsOwnData(const QString& what)
    {
        const uint64_t index = windowsUnit()->runsStarted();
        const QVector<double> before = barValues(plot());
        const int dropped = debugLog().count("Preview frame dropped: ");
        w<QPushButton>("startPreviewButton")->click();
        timerWithInterval(false)->stop();
        if (debugLog().count("Preview frame dropped: ") > dropped) {
            [&] {
                QVERIFY2(barValues(plot()) == before, qPrintable(what));
                QVERIFY2(w<QLabel>("labelOnOff")->text() != "Connected", qPrintable(what));
                invoke("on_savePreviewButton_clicked");
                QCOMPARE(lastLogLine(), QString("No complete preview frame to save."));
            }();
            return false;
        }
        [&] {
            QVERIFY2(barValues(plot()) == pixelSums(ownRun(index), false),
                     qPrintable(what + ": the bars are not the board's frame " + QString::number(index)));
            QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        }();
        return true;
    }

    bool operationShowsOnlyItsOwnData(bool frame, const QString& what)
    {
        return frame ? frameShowsOnlyItsOwnData(what) : runShowsOnlyItsOwnData(what);
    }

    void addLateRows(bool afterProof)
    {
        QTest::addColumn<int>("late");
        QTest::addColumn<bool>("frame");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("waitMs");
        for (const LateCase& c : lateCases()) {
            if (needsProof(c) != afterProof)
                continue;
            QTest::addRow("%s, %s, %d ms late, %d ms wait", qPrintable(lateName(c.late)),
                          c.frame ? "frame" : "run", c.lateMs, c.waitMs)
                << int(c.late) << c.frame << c.lateMs << c.waitMs;
        }
    }

    // The cases whose late answer reaches the next operation unless the link
    // shows it is in step again before that operation's first request.
    static bool needsProof(const LateCase& c);

    void lateAnswer()
    {
        QFETCH(int, late);
        QFETCH(bool, frame);
        QFETCH(int, lateMs);
        QFETCH(int, waitMs);
        buildForFaults();
        const QString what = QTest::currentDataTag();
        // The trigger as the form has it, measured by a poll in step.
        invoke("statusTimeout");
        const QString shownFrequency = w<QLabel>("trigFreqLabel")->text();

        sim::SimConfig& board = sim::board().config();
        board.lateAnswerMs = lateMs;
        board.lateAnswerAt = sim::board().answersQueued() + 1;
        // Beyond its read's timeout (500 ms for the clock status, 2 s for
        // the timestamp) the answer is missing: the link is open, but its
        // answers are out of step, and the window says so once.
        if (Late(late) == Late::Poll) {
            invoke("statusTimeout");
            // A poll whose answer came late shows nothing of another one.
            QCOMPARE(w<QLabel>("trigFreqLabel")->text(), shownFrequency);
            if (lateMs > 500) {
                QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Out of step"));
                QVERIFY2(lastLogLine().startsWith("Status poll failed ("), qPrintable(lastLogLine()));
            }
        } else if (Late(late) == Late::Reset) {
            w<QPushButton>("usbResetButton")->click();
            // (The settings that follow the reset are an operation of
            // their own, which may show the link back in step.)
            if (lateMs > 2000) {
                QVERIFY2(debugLog().contains("\nConnection failed ("), qPrintable(debugLog()));
                QVERIFY(w<QPushButton>("startPreviewButton")->isEnabled());
            }
        } else {
            operationShowsOnlyItsOwnData(frame, what + ", first");
        }
        sim::board().clock().advance(waitMs);
        operationShowsOnlyItsOwnData(frame, what + ", next");
        if (QTest::currentTestFailed())
            return;

        // Once every late answer is in, the next operation is whole again.
        sim::board().clock().advance(60000);
        QVERIFY2(operationShowsOnlyItsOwnData(frame, what + ", after a minute"), qPrintable(what));
    }

    // A series of `runs` runs saved in "series", a status poll between
    // every two of them as the window's timer makes them; betweenRuns(k)
    // runs before the poll that follows run k. first is the index of the
    // series' first run.
    void runSeries(int runs, const std::function<void(int)>& betweenRuns, uint64_t& first)
    {
        QDir().mkpath(path("series"));
        buildWithSettings(withKeys(completeSettings(path("series")),
                                   {{"Acquisition/AcqRepeat", true}, {"Acquisition/RepeatCount", runs},
                                    {"Acquisition/WindowCount", 2}, {"Acquisition/ReadActiveTime", false},
                                    {"Acquisition/Binary", true}, {"Acquisition/AcqTimeout", 10}}));
        timerWithInterval(false)->stop();
        invoke("statusTimeout");
        first = windowsUnit()->runsStarted();
        // The queued call of the series' next run passes here first.
        EventHook hook([&](QEvent* event) {
            if (event->type() != QEvent::MetaCall)
                return;
            betweenRuns(int(windowsUnit()->runsStarted() - first));
            QMetaObject::invokeMethod(window.get(), "statusTimeout");
        });
        window->installEventFilter(&hook);
        auto* run = w<QPushButton>("intRunButton");
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run->isChecked(), 60000);
        letDueWorkRun(50);
        window->removeEventFilter(&hook);
    }

    // Every file of the series is one of the board's runs, each once.
    void seriesFilesAreRuns(uint64_t first, const QString& what)
    {
        const uint64_t last = windowsUnit()->runsStarted();
        std::set<uint64_t> found;
        for (const QString& name : runFiles(path("series"))) {
            const Words saved = readBinary(path("series/" + name));
            bool own = false;
            for (uint64_t i = first; i < last && !own; ++i)
                if (saved == ownRun(i) && found.insert(i).second)
                    own = true;
            QVERIFY2(own, qPrintable(what + ": " + name + " holds no run of the board's"));
        }
    }

    struct EventHook : QObject {
        explicit EventHook(std::function<void(QEvent*)> f) : seen(std::move(f)) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            seen(event);
            return false;
        }
        std::function<void(QEvent*)> seen;
    };

    void addSeriesRows(bool afterProof)
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("afterRun");
        for (int lateMs : {300, 1100, 1700, 2600, 4500, 9000, 20000, 47000})
            for (int afterRun : {1, 20})
                if (seriesNeedsProof(lateMs) == afterProof)
                    QTest::addRow("poll after run %d, %d ms late", afterRun, lateMs) << lateMs << afterRun;
    }
    // The poll's late answer, or its tail, comes before the next run's.
    static bool seriesNeedsProof(int lateMs) { return lateMs > 500 && lateMs < 10000; }

    void seriesWithLatePoll()
    {
        QFETCH(int, lateMs);
        QFETCH(int, afterRun);
        QString frequency;
        uint64_t first = 0;
        runSeries(40, [&](int done) {
            if (done == 1)
                frequency = w<QLabel>("trigFreqLabel")->text();
            if (done != afterRun)
                return;
            sim::board().config().lateAnswerMs = lateMs;
            sim::board().config().lateAnswerAt = sim::board().answersQueued() + 1;
        }, first);
        if (QTest::currentTestFailed())
            return;
        seriesFilesAreRuns(first, QTest::currentDataTag());
        // No poll showed another answer's words as the trigger.
        QCOMPARE(w<QLabel>("trigFreqLabel")->text(), frequency);
        QVERIFY(runFiles(path("series")).size() >= std::min(afterRun, 40));
    }

    void addSurplusRows(bool afterProof)
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("bytes");
        for (const char* operation : {"run", "frame", "poll", "series"})
            for (int bytes : {4, 512, 4096, 10000})
                if (surplusNeedsProof(operation, bytes) == afterProof)
                    QTest::addRow("%s, %d bytes", operation, bytes) << QString(operation) << bytes;
    }
    // A surplus that ends with the answer's own transfer is dropped before
    // the next request without the proof; one that reaches beyond it, and
    // what was left at an operation's end, need it. A poll's answer with
    // surplus is no measurement either.
    static bool surplusNeedsProof(const QString& operation, int bytes)
    {
        return operation == "poll" || bytes > 4;
    }

    void surplus()
    {
        QFETCH(QString, operation);
        QFETCH(int, bytes);
        const QString what = QTest::currentDataTag();
        if (operation == "series") {
            uint64_t first = 0;
            runSeries(4, [&](int done) {
                if (done == 1)
                    sim::board().config().surplusInBytes = bytes;
            }, first);
            if (QTest::currentTestFailed())
                return;
            seriesFilesAreRuns(first, what);
            return;
        }
        buildForFaults();
        if (operation == "poll") {
            // The trigger changed since the last measurement: a poll that
            // shows a value shows its own answer.
            invoke("statusTimeout");
            const QString before = w<QLabel>("trigFreqLabel")->text();
            w<QSpinBox>("clkDiv")->setValue(w<QSpinBox>("clkDiv")->value() * 2);
            sim::board().config().surplusInBytes = bytes;
            invoke("statusTimeout");
            QCOMPARE(w<QLabel>("trigFreqLabel")->text(), before);
            QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Out of step"));
            return;
        }
        const bool frame = operation == "frame";
        sim::board().config().surplusInBytes = bytes;
        for (int i = 0; i < 3; ++i)
            operationShowsOnlyItsOwnData(frame, what + QString(", operation %1").arg(i + 1));
        if (QTest::currentTestFailed())
            return;
        sim::board().config().surplusInBytes = 0;
        QVERIFY2(operationShowsOnlyItsOwnData(frame, what + ", without surplus"), qPrintable(what));
    }

private slots:
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    // One answer late, at several positions before and within a run or a
    // preview frame, and the user's next run or frame at once or after a
    // pause: what is shown or saved is always that operation's own answer.
    void lateAnswerNeverBecomesData_data() { addLateRows(false); }
    void lateAnswerNeverBecomesData() { lateAnswer(); }
    void lateAnswerNeverBecomesDataAfterProof_data() { addLateRows(true); }
    void lateAnswerNeverBecomesDataAfterProof() { lateAnswer(); }

    // A series of 40 runs with the status poll between them, one poll's
    // clock status late: no saved file holds that answer or any other
    // request's, and the poll shows nothing of it.
    void seriesNeverSavesAnotherAnswer_data() { addSeriesRows(false); }
    void seriesNeverSavesAnotherAnswer() { seriesWithLatePoll(); }
    void seriesNeverSavesAnotherAnswerAfterProof_data() { addSeriesRows(true); }
    void seriesNeverSavesAnotherAnswerAfterProof() { seriesWithLatePoll(); }

    // Bytes after every answer that no request asked for, from 4 bytes to
    // more than a transfer: no run, frame or poll shows or saves them, and
    // once they stop the next operation is whole.
    void surplusNeverBecomesData_data() { addSurplusRows(false); }
    void surplusNeverBecomesData() { surplus(); }
    void surplusNeverBecomesDataAfterProof_data() { addSurplusRows(true); }
    void surplusNeverBecomesDataAfterProof() { surplus(); }

    // "Reset connection" that cannot open the sensor again: the window
    // says "Not connected" and why, not "Connected" as before the reset.
    void failedResetShowsNotConnected_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        QTest::newRow("sensor unplugged")
            << "unplugged" << "The sensor is missing; \"Reset connection\" opens it again once it is plugged in.";
        QTest::newRow("interface taken by another program")
            << "claim" << "The link to the sensor is blocked; \"Reset connection\" opens it again.";
    }
    void failedResetShowsNotConnected()
    {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        buildForFaults();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        sim::SimConfig& board = sim::board().config();
        if (fault == "unplugged")
            board.devicePresent = false;
        else
            board.claimError = LIBUSB_ERROR_BUSY;
        w<QPushButton>("usbResetButton")->click();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Not connected"));
        QVERIFY(!w<QPushButton>("startPreviewButton")->isEnabled());
        QCOMPARE(lastLogLine(), line);
        QCOMPARE(window->statusBar()->currentMessage(), line);

        board.devicePresent = true;
        board.claimError = 0;
        w<QPushButton>("usbResetButton")->click();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        QCOMPARE(window->statusBar()->currentMessage(), QString());
    }

    // A board that answers nothing after a reset is never shown as
    // connected: the settings that follow cannot show the link in step
    // either, and a run finds no answer.
    void silentBoardIsNeverShownConnectedAfterProof()
    {
        buildForFaults();
        sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered();
        w<QPushButton>("usbResetButton")->click();
        QVERIFY2(debugLog().contains("\nConnection failed ("), qPrintable(debugLog()));
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Out of step"));
        QVERIFY(!runShowsOnlyItsOwnData("silent board"));
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Out of step"));
    }
};

bool TestWindowFaults::needsProof(const LateCase& c)
{
    // The late answer comes after the link stopped waiting for it by time
    // and before the next operation's own answer: only an answer known in
    // advance, read before that operation's first request, keeps it out.
    const struct {
        Late late;
        bool frame;
        int waitMs;
        std::vector<int> lateMs;
    } cases[] = {
        {Late::Own, false, 0, {4500, 5000, 6000}},
        {Late::Own, false, 1000, {6000}},
        {Late::Own, true, 5000, {20000}},
        {Late::Poll, false, 0, {1100, 1700, 2300, 2600}},
        {Late::Poll, true, 0, {1100, 1700, 2300, 2600, 4500, 5000, 6000}},
        {Late::Reset, false, 0, {4500, 5000, 6000}},
        {Late::Reset, true, 0, {4500, 5000, 6000, 9000}},
    };
    for (const auto& k : cases)
        if (k.late == c.late && k.frame == c.frame && k.waitMs == c.waitMs
            && std::count(k.lateMs.begin(), k.lateMs.end(), c.lateMs) != 0)
            return true;
    return false;
}

int main(int argc, char* argv[])
{
    // As the program does: the window is laid out at the desktop scale.
    enableDesktopScaling();
    QApplication app(argc, argv);
    TestWindowFaults test;
    return runTestFunctions(test, argc, argv);
}

#include "test_window_faults.moc"
