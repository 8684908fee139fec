// Tessiva2's runs on the simulated board: single runs and series, their
// run data files, and runs and saves that fail.
#include "windowtest.h"

// Every slot runs between init and cleanup, which QtTest calls around each test function and
// around each of its data rows, so each row enters the workspace anew and leaves it afterwards.
class TestWindowRuns : public Tessiva2WindowTest {
    Q_OBJECT

private slots:
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    void singleRunIsSavedOnRequest_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("binary") << true;
        QTest::newRow("text") << false;
    }
    // With repeat off and two windows, one click makes one run, and Save writes it only once a
    // file is chosen.
    void singleRunIsSavedOnRequest()
    {
        QFETCH(bool, binary);
        Keys keys = completeSettings(dir->path());
        keys[2].second = 1;                                 // Tab
        // Keys not named here keep the values completeSettings gave them.
        for (auto& k : keys) {
            if (k.first == "Acquisition/AcqRepeat")
                k.second = false;
            if (k.first == "Acquisition/Binary")
                k.second = binary;
            if (k.first == "Acquisition/WindowCount")
                k.second = 2;
        }
        buildWithSettings(keys);
        // The count of runs started before the click is this run's index, which simulateRun takes
        // with kSeed to give the words expected for that run.
        const uint64_t runIndex = windowsUnit()->runsStarted();
        w<QPushButton>("intRunButton")->click();
        // A single run leaves the Run button unchecked and Save enabled, after exactly one run was
        // started.
        QVERIFY(!w<QPushButton>("intRunButton")->isChecked());
        QVERIFY(w<QPushButton>("intSaveButton")->isEnabled());
        QCOMPARE(windowsUnit()->runsStarted(), runIndex + 1);
        QVERIFY2(QDir(dir->path()).entryList({"int_*"}).isEmpty(), "a single run saves nothing by itself");

        QDir().mkpath(path("runs"));
        const QString chosen = path(binary ? "runs/one.dat" : "runs/one.txt");
        answers->choose(chosen);
        w<QPushButton>("intSaveButton")->click();
        QCOMPARE(answers->seen.size(), 1);
        const auto& dialog = answers->seen.front();
        QCOMPARE(dialog.title, QString("Choose save file name"));
        // The proposal lies in the data folder and is named int_ with groups of six, six and three
        // digits, ending in .dat or .txt by format.
        const QRegularExpression proposed(QRegularExpression::escape(dir->path())
                                          + QString("/int_\\d{6}_\\d{6}_\\d{3}\\.") + (binary ? "dat" : "txt") + "$");
        QVERIFY2(proposed.match(dialog.proposedFile).hasMatch(), qPrintable(dialog.proposedFile));

        // Active time on in these settings: 2 x 513 + 1 words.
        const Words expected = sim::simulateRun(windowsUnit()->settings(), kSeed, runIndex);
        QCOMPARE(int(expected.size()), 1027);
        if (binary) {
            // Binary files hold 4 bytes a word and nothing else, so 4 × 1027 = 4108 bytes.
            QCOMPARE(QFileInfo(chosen).size(), qint64(4 * 1027));
            QVERIFY(readBinary(chosen) == expected);
        } else {
            QVERIFY(readText(chosen) == expected);
        }

        // The next proposal is in the directory chosen last; a cancelled
        // dialog writes nothing.
        answers->cancel();
        w<QPushButton>("intSaveButton")->click();
        QCOMPARE(answers->seen.size(), 2);
        // The second proposal starts in runs, where the first file went, and the cancel leaves
        // that folder with its one file.
        QVERIFY(answers->seen[1].proposedFile.startsWith(path("runs") + "/int_"));
        QCOMPARE(QDir(path("runs")).entryList(QDir::Files).size(), 1);
    }

    // With three repeats the series starts four runs. Three write their own files without a
    // dialog, and the fourth is kept for Save.
    void runSeriesSavesEachRunThenMakesAFinalOne()
    {
        Keys keys = completeSettings(path("series"));
        for (auto& k : keys) {
            if (k.first == "Acquisition/RepeatCount")
                k.second = 3;
            if (k.first == "Acquisition/Binary")
                k.second = true;
            if (k.first == "Acquisition/WindowCount")
                k.second = 1;
            if (k.first == "Acquisition/ReadActiveTime")
                k.second = false;
        }
        QDir().mkpath(path("series"));
        buildWithSettings(keys);
        const uint64_t first = windowsUnit()->runsStarted();

        w<QPushButton>("intRunButton")->click();
        QVERIFY(w<QPushButton>("intRunButton")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(w<QPushButton>("intSaveButton")->isEnabled(), 10000);
        QVERIFY(!w<QPushButton>("intRunButton")->isChecked());
        QCOMPARE(windowsUnit()->runsStarted(), first + 4);
        QVERIFY(answers->seen.isEmpty());

        // Three files, also when they share their second; the fourth run is
        // kept for the Save button only.
        const QStringList files = QDir(path("series")).entryList(QDir::Files);
        QCOMPARE(files.size(), 3);
        // The sets compare file contents without order, since files made within one second differ
        // only by a suffix and need not sort by run.
        std::set<Words> saved;
        for (const QString& name : files) {
            // The optional _digits part is the suffix that keeps files of the same second apart.
            QVERIFY2(QRegularExpression("^int_\\d{6}_\\d{6}(_\\d+)?\\.dat$").match(name).hasMatch(), qPrintable(name));
            saved.insert(readBinary(path("series/" + name)));
        }
        std::set<Words> expected;
        for (uint64_t i = 0; i < 3; ++i)
            expected.insert(sim::simulateRun(windowsUnit()->settings(), kSeed, first + i));
        QVERIFY(saved == expected);
    }

    // A RepeatCount of 0 keeps the series going until Run is clicked again.
    void runClickEndsAnUnlimitedSeries()
    {
        Keys keys = completeSettings(path("series"));
        for (auto& k : keys) {
            if (k.first == "Acquisition/RepeatCount")
                k.second = 0;
            if (k.first == "Acquisition/WindowCount")
                k.second = 1;
        }
        QDir().mkpath(path("series"));
        buildWithSettings(keys);
        const uint64_t first = windowsUnit()->runsStarted();
        auto* run = w<QPushButton>("intRunButton");
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(windowsUnit()->runsStarted() >= first + 5, 10000);
        // Save stays disabled while the series runs and becomes enabled once it is stopped.
        QVERIFY(!w<QPushButton>("intSaveButton")->isEnabled());
        run->click();
        QVERIFY(!run->isChecked());
        QVERIFY(w<QPushButton>("intSaveButton")->isEnabled());
        // The run already queued still takes place, unsaved; then it is quiet.
        const uint64_t stopped = windowsUnit()->runsStarted();
        QTRY_COMPARE_WITH_TIMEOUT(windowsUnit()->runsStarted(), stopped + 1, 10000);
        const uint64_t ended = windowsUnit()->runsStarted();
        const int files = QDir(path("series")).entryList(QDir::Files).size();
        // All but two of the runs started from first to ended wrote a file: first 10 and ended 17
        // give seven runs and five files.
        QCOMPARE(uint64_t(files), ended - first - 2);
        // With nothing queued no further run may start.
        letDueWorkRun(50);
        QCOMPARE(windowsUnit()->runsStarted(), ended);
    }

    // A single run that brought no data is shown in the Debug log, the
    // status bar and a message box, leaves nothing to save, and the user
    // can go on once the cause is gone.
    void failedSingleRunIsShownAndNotSaved_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("linkLost");
        // 515 words are 2 × 257 + 1. The short fault lets 400 more bytes through, 100 words,
        // before the IN side times out.
        QTest::newRow("short run") << "short" << "Run incomplete: 100 of 515 words received." << false;
        // 300000 cycles ask for 300000 × 257 + 1 = 77100001 words, more than the limit allows, so
        // the run is refused.
        QTest::newRow("too large to hold")
            << "refused" << "Run refused: 77100001 words exceed the limit of 67108864 words." << false;
        const QString blocked = "Run failed: the link to the sensor is blocked (0 of 515 words received).";
        QTest::newRow("IN endpoint stalls") << "stall" << blocked << true;
        QTest::newRow("device lost")
            << "lost" << "Run failed: the sensor is missing (0 of 515 words received)." << true;
    }
    void failedSingleRunIsShownAndNotSaved()
    {
        QFETCH(QString, fault);
        QFETCH(QString, problem);
        QFETCH(bool, linkLost);
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Acquisition/WindowCount", 2},
                                   {"Acquisition/ReadActiveTime", false}, {"Acquisition/Binary", true}}));
        auto* run = w<QPushButton>("intRunButton");
        auto* save = w<QPushButton>("intSaveButton");
        run->click();
        QVERIFY(save->isEnabled());

        sim::SimConfig& board = sim::board().config();
        if (fault == "short")
            board.inTimeoutAfterBytes = sim::board().inDelivered() + 400;
        else if (fault == "refused")
            w<QSpinBox>("intCycles")->setValue(300000);
        else if (fault == "stall")
            board.stallIn = true;
        else
            board.lostDevice = true;
        // Ok is queued for the box the failing run opens, and that box is the only dialog counted.
        answers->press(QMessageBox::Ok);
        run->click();

        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(answers->seen[0].question);
        QCOMPARE(answers->seen[0].title, QString("Run failed"));
        QCOMPARE(answers->seen[0].text, problem);
        QCOMPARE(lastLogLine(), problem);
        QCOMPARE(window->statusBar()->currentMessage(), problem);
        QVERIFY2(!save->isEnabled(), "a run without its data cannot be saved");
        // Calling the Save slot directly, past the disabled button, must open no dialog and write
        // no file.
        invoke("on_intSaveButton_clicked");
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(runFiles(dir->path()).isEmpty());
        // A short answer leaves the link open but its answers out of step
        // (the rest may still come) until the next operation.
        QCOMPARE(w<QLabel>("labelOnOff")->text(),
                 QString(linkLost ? "Not connected" : fault == "short" ? "Out of step" : "Connected"));
        // Start preview stays enabled unless the link was lost.
        QCOMPARE(w<QPushButton>("startPreviewButton")->isEnabled(), !linkLost);
        if (linkLost)
            QVERIFY2(debugLog().contains(
                         (fault == "lost" ? QString("The sensor is missing; \"Reset connection\" opens "
                                                    "it again once it is plugged in.\n")
                                          : QString("The link to the sensor is blocked; \"Reset "
                                                    "connection\" opens it again.\n"))
                         + problem),
                     qPrintable(debugLog()));

        // The cause removed, the next run is whole again.
        board.inTimeoutAfterBytes = -1;
        board.stallIn = false;
        board.lostDevice = false;
        // Two cycles undo the refused row's 300000, and the stall and lost rows also need Reset
        // connection before the label reads Connected.
        w<QSpinBox>("intCycles")->setValue(2);
        if (linkLost) {
            w<QPushButton>("usbResetButton")->click();
            QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        }
        run->click();
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString("Connected"));
        // The whole run opens no box, so seen stays at one, and the status bar message is cleared.
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY(save->isEnabled());
        QCOMPARE(window->statusBar()->currentMessage(), QString());
    }

    // A series stops at the first run that brought no data: the runs before
    // it are saved, that one is not, no further run follows, and no message
    // box interrupts the series.
    void failedRunEndsASeries_data()
    {
        QTest::addColumn<int>("failingRun");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("problem");
        // One window without active time gives 257 + 1 = 258 words a run, which is 1032 bytes.
        QTest::newRow("first run short") << 1 << false << "Run incomplete: 100 of 258 words received.";
        QTest::newRow("third run short") << 3 << false << "Run incomplete: 100 of 258 words received.";
        QTest::newRow("link blocked")
            << 1 << true << "Run failed: the link to the sensor is blocked (0 of 258 words received).";
    }
    void failedRunEndsASeries()
    {
        QFETCH(int, failingRun);
        QFETCH(bool, blocked);
        QFETCH(QString, problem);
        QDir().mkpath(path("series"));
        buildWithSettings(withKeys(completeSettings(path("series")),
                                  {{"Acquisition/AcqRepeat", true}, {"Acquisition/RepeatCount", 5},
                                   {"Acquisition/WindowCount", 1}, {"Acquisition/ReadActiveTime", false},
                                   {"Acquisition/Binary", true}}));
        // No status reads between the runs: the board's words are the runs' only.
        timerWithInterval(false)->stop();
        const uint64_t first = windowsUnit()->runsStarted();
        if (blocked)
            sim::board().config().stallIn = true;
        else
            sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + (failingRun - 1) * 258 * 4 + 400;

        auto* run = w<QPushButton>("intRunButton");
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run->isChecked(), 10000);
        // After the series stopped no further run may start.
        letDueWorkRun(50);
        // The runs started match the failing run's number, and each run before it left one file.
        QCOMPARE(windowsUnit()->runsStarted(), first + failingRun);
        QCOMPARE(runFiles(path("series")).size(), failingRun - 1);
        // No message box opened during the series; the problem goes only to the log and the status
        // bar.
        QVERIFY(answers->seen.isEmpty());
        QCOMPARE(lastLogLine(), problem);
        QCOMPARE(window->statusBar()->currentMessage(), problem);
        QVERIFY(!w<QPushButton>("intSaveButton")->isEnabled());
        QCOMPARE(w<QLabel>("labelOnOff")->text(), QString(blocked ? "Not connected" : "Out of step"));
    }

    void seriesStopsAtTheFirstFailedSave()
    {
        // The gone/deeper folder does not exist, so the first run's save fails and the series ends
        // after that run.
        buildWithSettings(withKeys(completeSettings(path("gone/deeper")),
                                  {{"Acquisition/AcqRepeat", true}, {"Acquisition/RepeatCount", 3},
                                   {"Acquisition/WindowCount", 1}, {"Acquisition/ReadActiveTime", false},
                                   {"Acquisition/Binary", true}}));
        const uint64_t first = windowsUnit()->runsStarted();
        auto* run = w<QPushButton>("intRunButton");
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run->isChecked(), 10000);
        // After the series stopped no further run may start.
        letDueWorkRun(50);
        QCOMPARE(windowsUnit()->runsStarted(), first + 1);
        // The failed save must not create the missing folders.
        QVERIFY(!QFileInfo::exists(path("gone")));
        QVERIFY(answers->seen.isEmpty());
        // The log line names the unwritable file and its cause, and says that the series stopped.
        const QRegularExpression line("^Could not write " + QRegularExpression::escape(path("gone/deeper"))
                                      + "/int_\\d{6}_\\d{6}\\.dat: No such file or directory; the run series stopped\\.$");
        QVERIFY2(line.match(lastLogLine()).hasMatch(), qPrintable(lastLogLine()));
        QCOMPARE(window->statusBar()->currentMessage(), lastLogLine());

        // The run itself is whole and can still be saved elsewhere.
        QVERIFY(w<QPushButton>("intSaveButton")->isEnabled());
        answers->choose(path("rescued.dat"));
        w<QPushButton>("intSaveButton")->click();
        QCOMPARE(answers->seen.size(), 1);
        // The rescued file holds exactly the first run's words.
        QVERIFY(readBinary(path("rescued.dat")) == sim::simulateRun(windowsUnit()->settings(), kSeed, first));
    }

    // A save the user chose that cannot be written whole is a warning box
    // naming the file; nothing is left behind that looks like data.
    void userSavesThatFailAreWarned_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("target");   // inside the test folder
        const QByteArray run = "on_intSaveButton_clicked";
        const QByteArray totals = "on_savePreviewButton_clicked";
        const QByteArray settings = "on_saveSettings_clicked";
        // (A file dialog never returns a folder's name: it opens the folder.)
        QTest::newRow("run, folder missing") << run << "missing/run.dat";
        QTest::newRow("run, inside a file") << run << "plain.txt/run.dat";
        QTest::newRow("totals, folder missing") << totals << "missing/hist.txt";
        QTest::newRow("totals, inside a file") << totals << "plain.txt/hist.txt";
        QTest::newRow("settings copy, inside a file") << settings << "plain.txt/copy.ini";
    }
    void userSavesThatFailAreWarned()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, target);
        const QString chosen = path(target);
        QVERIFY(QDir().mkpath(path("folder")));
        {
            QFile plain(path("plain.txt"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write("plain\n");
        }
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Preview/AutoRepeat", false},
                                   {"Acquisition/WindowCount", 1}}));
        // One run and one preview frame give the run and totals saves something to write.
        w<QPushButton>("intRunButton")->click();
        w<QPushButton>("startPreviewButton")->click();
        QVERIFY(answers->seen.isEmpty());

        // The file dialog takes chosen and the warning box takes Ok, in that order, so seen then
        // holds both.
        answers->choose(chosen);
        answers->press(QMessageBox::Ok);
        invoke(slot.constData());
        QCOMPARE(answers->seen.size(), 2);
        QVERIFY(answers->seen[1].question);
        QCOMPARE(answers->seen[1].title, QString("Save failed"));
        // Paths under missing/ fail as No such file or directory, paths inside plain.txt as Not a
        // directory, and the text uses native separators.
        const QString cause = target.startsWith("missing/") ? "No such file or directory" : "Not a directory";
        QCOMPARE(answers->seen[1].text,
                 "Could not write " + QDir::toNativeSeparators(chosen) + ": "
                     + cause + ".");
        // After the failure nothing may exist at missing, folder stays empty, and plain.txt keeps
        // its six bytes.
        QVERIFY(!QFileInfo::exists(path("missing")));
        QVERIFY(QFileInfo(path("folder")).isDir());
        QVERIFY(QDir(path("folder")).isEmpty());
        QFile plain(path("plain.txt"));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), QByteArray("plain\n"));
    }

    // The user saves over an older file on a full disk: the box names the
    // file and the cause, and the older file is what it was, with nothing
    // beside it.
    void savesOnAFullDiskKeepTheOlderFile_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::newRow("run") << QByteArray("on_intSaveButton_clicked");
        QTest::newRow("totals") << QByteArray("on_savePreviewButton_clicked");
        QTest::newRow("settings copy") << QByteArray("on_saveSettings_clicked");
    }
    void savesOnAFullDiskKeepTheOlderFile()
    {
        QFETCH(QByteArray, slot);
        FullFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "[Older]\nName=old.txt\n";
        // old.txt is written before the folder is filled, so it exists with known bytes.
        QVERIFY(folder.put("old.txt", older));
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                  {{"Acquisition/AcqRepeat", false}, {"Preview/AutoRepeat", false},
                                   {"Acquisition/WindowCount", 1}}));
        w<QPushButton>("intRunButton")->click();
        w<QPushButton>("startPreviewButton")->click();
        folder.fill();
        // If filling did not make the folder full, the next write is made to fail with the same
        // cause, so the expected text holds either way.
        if (!folder.isFull())
            failNextWritesForTesting(1, "No space left on device");
        const QString file = folder.filePath("old.txt");
        answers->choose(file);
        // The dialog may ask whether to replace the file; the warning box
        // then takes what is left.
        answers->press(QMessageBox::Yes);
        answers->press(QMessageBox::Ok);
        invoke(slot.constData());
        // A count of zero clears any failure still queued, so later writes proceed normally.
        failNextWritesForTesting(0, QString());
        // last() is the warning, whether or not a replace question came before it.
        QCOMPARE(answers->seen.last().title, QString("Save failed"));
        QCOMPARE(answers->seen.last().text,
                 "Could not write " + QDir::toNativeSeparators(file) + ": "
                     + "No space left on device.");
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), older);
        // Only old.txt remains; the failed save left no other file beside it.
        QCOMPARE(folder.entries(), QStringList{"old.txt"});
    }
};

int main(int argc, char* argv[])
{
    // As the program does: the window is laid out at the desktop scale.
    enableDesktopScaling();
    QApplication app(argc, argv);
    TestWindowRuns test;
    // qExec runs each private slot with the command-line options and returns the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_runs.moc"
