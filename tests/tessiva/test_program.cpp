// The built Tessiva program, run on the simulated board the way a user or a
// script starts it: the command line, and the batch mode that stores one
// acquisition and ends without a window.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "fullfolder.h"
#include "namedpipe.h"
#include "peakmemory.h"
#include "readonlyfolder.h"
#include "programrun.h"
#include "sparsefile.h"

namespace {

const SimulatedProgram kTessiva{SIMULATE_SCRIPT, TESSIVA_BUILD_DIR, "tessiva"};

// A settings file with saved state, so that no question is asked; extra
// keys are set last.
void writeSettings(const QString &fileName, bool binary, bool readMemory,
                   const QVariantMap &extra = QVariantMap())
{
    QSettings s(fileName, QSettings::IniFormat);
    s.setValue("MainWindow/Tab", 2);
    s.setValue("MainWindow/LastPath", "/nowhere");
    s.setValue("Preview/Binary", binary);
    s.setValue("Preview/Frequency", 5);
    s.setValue("Acquisition/Cycles", 1);
    s.setValue("Acquisition/Length", 1000);
    s.setValue("Acquisition/SwitchMux", true);
    s.setValue("Acquisition/SwitchMem", true);
    s.setValue("Acquisition/Read", readMemory);
    s.setValue("Clocking/IntRef", 7);
    s.setValue("Clocking/Divider", 50);
    s.setValue("Clocking/HighTime", 25);
    s.setValue("Histogram/MemCount", 560);
    s.setValue("Processing/Segments", 1);
    s.setValue("Processing/Bins", 400);
    s.setValue("Processing/Reset", true);
    s.setValue("Processing/RotReset", true);
    s.setValue("Network/Port", 1024);
    for (auto k = extra.begin(); k != extra.end(); ++k)
        s.setValue(k.key(), k.value());
}

QByteArray contents(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void versionAndHelpEndAtOnce_data();
    void versionAndHelpEndAtOnce();
    void malformedCommandLineFails();
    void batchRunStoresResultsWithoutWindow_data();
    void batchRunStoresResultsWithoutWindow();
    void batchResultsFileThatCannotBeCreatedFails();
    void batchRunWithoutTheWholeAcquisitionFails_data();
    void batchRunWithoutTheWholeAcquisitionFails();
    void batchRunTakesAFileWithoutSavedStateAsItIs();
    void batchRunWithARefusedSideFileFails_data();
    void batchRunWithARefusedSideFileFails();
    void batchRunOnAFullDiskKeepsTheOlderResults_data();
    void batchRunOnAFullDiskKeepsTheOlderResults();
    void batchRunOnAReadOnlyFileSystemSaysSo_data();
    void batchRunOnAReadOnlyFileSystemSaysSo();
    void settingsThatAreNoRegularFileEndTheBatchRunAtOnce_data();
    void settingsThatAreNoRegularFileEndTheBatchRunAtOnce();
    void settingsOfAGigabyteEndTheBatchRunUnread();
};

void TestProgram::versionAndHelpEndAtOnce_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("shows");
    QTest::newRow("version") << "--version" << QStringList{"Tessiva 17.4.0"};
    QTest::newRow("help") << "--help"
                          << QStringList{"Tessiva computer software",
                                         "-s, --settings <file>", "Read settings from <file>",
                                         "-r, --results <file>", "Store results in <file>"};
}

void TestProgram::versionAndHelpEndAtOnce()
{
    QFETCH(QString, option);
    QFETCH(QStringList, shows);
    QTemporaryDir dir;
    const ProgramRun run = runSimulated(kTessiva, dir.path(), {option});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    for (const QString &text : shows)
        QVERIFY2(run.out.contains(text), qPrintable(run.out));
    // No window was built: nothing was written.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestProgram::malformedCommandLineFails()
{
    QTemporaryDir dir;
    for (const QStringList &args : {QStringList{"--bogus"}, QStringList{"-s"}}) {
        const ProgramRun run = runSimulated(kTessiva, dir.path(), args);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode != 0, qPrintable(args.join(' ')));
        QVERIFY2(!run.err.isEmpty(), qPrintable(args.join(' ')));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestProgram::batchRunStoresResultsWithoutWindow_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("resultsName");
    QTest::newRow("binary") << true << "out.dat";
    QTest::newRow("text, name of blanks") << false << "  ";
}

void TestProgram::batchRunStoresResultsWithoutWindow()
{
    QFETCH(bool, binary);
    QFETCH(QString, resultsName);
    QTemporaryDir dir;
    const QString settingsFile = dir.filePath("my.ini");
    // Without reading the memory back the acquisition holds no words, so
    // the results file is empty.
    writeSettings(settingsFile, binary, false);
    const QByteArray before = contents(settingsFile);

    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", "my.ini", "-r", resultsName});
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFile::exists(dir.filePath(resultsName)));
    QCOMPARE(QFileInfo(dir.filePath(resultsName)).size(), qint64(0));
    QVERIFY(!QFile::exists(dir.filePath("settings.txt")));
    QCOMPARE(contents(settingsFile), before);
}

void TestProgram::batchResultsFileThatCannotBeCreatedFails()
{
    QTemporaryDir dir;
    writeSettings(dir.filePath("my.ini"), true, false);
    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", "my.ini", "-r", "missing/dir/out.dat"});
    QVERIFY(run.finished);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.contains("Error writing results file: missing/dir/out.dat"),
             qPrintable(run.err));
    QVERIFY(!QFile::exists(dir.filePath("settings.txt")));
}

void TestProgram::batchRunWithoutTheWholeAcquisitionFails_data()
{
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("settingsName");
    QTest::addColumn<QString>("resultsName");
    QTest::addColumn<QString>("line");      // the line standard error must hold
    const QVariantMap plain;
    // Every case must end by itself: a question nobody sees would hang it.
    QTest::newRow("device missing")
        << QStringList{"CAMSIM_DEVICE=0"} << plain << "my.ini" << "out.dat"
        << "Error: FX3 device not found; the batch run ends without acquiring.";
    // The camera opens, then is gone at its first transfer: named as
    // missing, not as a blocked link.
    QTest::newRow("device gone after the open")
        << QStringList{"CAMSIM_LOST_DEVICE=1"} << plain << "my.ini" << "out.dat"
        << "Error: FX3 device not found; the batch run ends without acquiring.";
    QTest::newRow("settings file missing")
        << QStringList() << plain << "mistyped.ini" << "out.dat"
        << "Error: Settings file not found: \"mistyped.ini\"";
    QTest::newRow("settings file is a directory")
        << QStringList() << plain << "adir" << "out.dat"
        << "Error: Settings file cannot be read: \"adir\"";
    QTest::newRow("acquisition too large")
        << QStringList() << QVariantMap{{"Acquisition/Cycles", 16383}, {"Histogram/MemCount", 1000}}
        << "my.ini" << "out.dat"
        << "Error: Acquisition refused, nothing acquired; \"out.dat\" was not written.";
    QTest::newRow("words missing")
        << QStringList{"CAMSIM_CLOCK=virtual", "CAMSIM_IN_TIMEOUT_AFTER_BYTES=100000"} << plain
        << "my.ini" << "out.dat"
        << "Error: Incomplete acquisition (";
    // The settings meet the failure: the acquisition is not started.
    QTest::newRow("link blocked")
        << QStringList{"CAMSIM_SUBMIT_FAIL_AT=5"} << plain << "my.ini" << "out.dat"
        << "Error: An exchange with the board failed before the acquisition (the link is "
           "blocked); \"out.dat\" was not written.";
    QTest::newRow("link blocked, no read-back")
        << QStringList{"CAMSIM_SUBMIT_FAIL_AT=5"} << QVariantMap{{"Acquisition/Read", false}}
        << "my.ini" << "out.dat"
        << "Error: An exchange with the board failed before the acquisition (the link is "
           "blocked); \"out.dat\" was not written.";
    QTest::newRow("results file is a directory")
        << QStringList() << plain << "my.ini" << "adir" << "Error writing results file: adir";
}

void TestProgram::batchRunWithoutTheWholeAcquisitionFails()
{
    QFETCH(QStringList, knobs);
    QFETCH(QVariantMap, settings);
    QFETCH(QString, settingsName);
    QFETCH(QString, resultsName);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("adir"));
    writeSettings(dir.filePath("my.ini"), true, true, settings);

    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", settingsName, "-r", resultsName}, knobs);
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(line), qPrintable(run.err));
    QVERIFY(!QFile::exists(dir.filePath("settings.txt")));

    // A run that did not complete writes no results file at all.
    QVERIFY(!QFileInfo(dir.filePath(resultsName)).isFile());
}

void TestProgram::batchRunTakesAFileWithoutSavedStateAsItIs()
{
    // A readable file without saved state would ask "Reset settings"; the
    // batch run takes the answer No and says so.
    QTemporaryDir dir;
    {
        QSettings s(dir.filePath("nostate.ini"), QSettings::IniFormat);
        s.setValue("Other/Key", 1);
    }
    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", "nostate.ini", "-r", "out.txt"},
                             {"CAMSIM_CLOCK=virtual"});
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains("Settings file \"nostate.ini\" holds no saved state: the batch "
                              "run keeps the program's own settings, as the answer No to "
                              "\"Reset settings\" would."),
             qPrintable(run.err));
    QVERIFY(QFileInfo(dir.filePath("out.txt")).size() > 0);
}

void TestProgram::batchRunWithARefusedSideFileFails_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("sideFile");   // in the working directory
    QTest::addColumn<QByteArray>("contents"); // null: a folder of that name
    QTest::addColumn<QString>("line");       // the batch run's last line
    QTest::addColumn<QString>("warning");    // a line before it, or empty

    // The active correction is for 140 raw bins, the settings ask for 560:
    // the window warns in a box, which nobody would close in a batch run.
    QByteArray correction = "Segments:;1;Input:;140;Output:;140;0\n";
    for (int c = 0; c < 64; ++c) {
        correction += QStringLiteral("TDC:;%1;Input bin count;140;Output bin count;140;\n")
                          .arg(c).toLatin1();
        correction += "Position [ps];Size [ps];First bin;Commit count;Factors;Code;\n";
        for (int k = 0; k < 140; ++k)
            correction += QStringLiteral("%1;17.857;%2;1;1.000,0.000,0.000;00000000000;\n")
                              .arg(k * 17.857, 0, 'f', 3).arg(k).toLatin1();
        correction += "0-0-0-0-0-0-0-0-0-0-0-0-0;;;;;;\n";
    }
    const QVariantMap correctionOn{{"Processing/Reset", false}};
    const QVariantMap shiftsOn{{"Processing/RotReset", false}};
    QTest::newRow("correction for another raw length")
        << correctionOn << "processing.txt" << correction
        << "Error: processing.txt not used: The length of the raw histogram does not match the "
           "correction. \"out.dat\" was not written."
        << "Wrong raw setting. The length of the raw histogram does not match the correction.";
    QTest::newRow("correction that is a folder")
        << correctionOn << "processing.txt" << QByteArray()
        << "Error: processing.txt not used: it is not a regular file. \"out.dat\" was not written."
        << QString();
    QTest::newRow("damaged shifts")
        << shiftsOn << "rotation.txt" << QByteArray("abc\n")
        << "Error: rotation.txt not used: line 1 holds \"abc\", not a shift of 0 to 1023. "
           "\"out.dat\" was not written."
        << "rotation.txt not used: line 1 holds \"abc\", not a shift of 0 to 1023.";
    QTest::newRow("shifts that are a folder")
        << shiftsOn << "rotation.txt" << QByteArray()
        << "Error: rotation.txt not used: it is not a regular file. \"out.dat\" was not written."
        << QString();
}

// Settings that ask for a correction or for shifts that cannot be used: the
// data would be raw, of another shape than the script expects. The run
// ends by itself with status 1 and the line that says why, and writes no
// results file.
void TestProgram::batchRunWithARefusedSideFileFails()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, sideFile);
    QFETCH(QByteArray, contents);
    QFETCH(QString, line);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    writeSettings(dir.filePath("my.ini"), true, true, settings);
    if (contents.isNull()) {
        QVERIFY(QDir(dir.path()).mkdir(sideFile));
    } else {
        QFile file(dir.filePath(sideFile));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    }

    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", "my.ini", "-r", "out.dat"});
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
    QCOMPARE(lines.last(), line);
    if (!warning.isEmpty())
        QVERIFY2(lines.contains(warning), qPrintable(run.err));
    QVERIFY(!QFile::exists(dir.filePath("out.dat")));
    QVERIFY(!QFile::exists(dir.filePath("settings.txt")));
}

void TestProgram::batchRunOnAFullDiskKeepsTheOlderResults_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("binary") << true;
    QTest::newRow("text") << false;
}

// The disk is full: the run is whole, its results cannot be stored, and the
// older results file of that name is what it was, with nothing beside it.
void TestProgram::batchRunOnAFullDiskKeepsTheOlderResults()
{
    QFETCH(bool, binary);
    FullFolder folder;
    QVERIFY(folder.isValid());
    writeSettings(folder.filePath("my.ini"), binary, true);
    const QByteArray older = "older results\n";
    QVERIFY(folder.put("out.dat", older));
    folder.fill();

    const ProgramRun run = runSimulated(kTessiva, folder.path(), {"-s", "my.ini", "-r", "out.dat"}, QStringList(),
                             folder.commandPrefix());
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    const QString cause = folder.isFull() ? "No space left on device" : "File too large";
    QVERIFY2(run.err.contains("Error writing results file: out.dat: " + cause), qPrintable(run.err));
    QCOMPARE(contents(folder.filePath("out.dat")), older);
    QCOMPARE(folder.entries(), (QStringList{"my.ini", "out.dat"}));
}

void TestProgram::batchRunOnAReadOnlyFileSystemSaysSo_data()
{
    QTest::addColumn<QString>("results");
    QTest::newRow("new file") << "new.dat";
    QTest::newRow("existing file") << "old.dat";
}

// A results file on a read-only file system is refused before the run, with
// the system's cause, whether a file of that name is there or not.
void TestProgram::batchRunOnAReadOnlyFileSystemSaysSo()
{
    QFETCH(QString, results);
    ReadOnlyFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.put("old.dat", "older results\n"));
    folder.seal();
    if (!folder.isReadOnly())
        QSKIP("no read-only bind mount can be made here");
    QTemporaryDir dir;
    writeSettings(dir.filePath("my.ini"), true, true);
    const QString target = folder.filePath(results);

    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", "my.ini", "-r", target});
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), "the refusal is named");
    QCOMPARE(lines.last(), "Error writing results file: " + target + ": Read-only file system");
    QCOMPARE(contents(folder.filePath("old.dat")), QByteArray("older results\n"));
    QVERIFY(!QFile::exists(folder.filePath("new.dat")));
}

void TestProgram::settingsThatAreNoRegularFileEndTheBatchRunAtOnce_data()
{
    QTest::addColumn<QString>("settings");   // as the shell gives it
    QTest::addColumn<QString>("line");       // %1: the name the program sees
    QTest::newRow("named pipe") << "fifo" << "\"fifo\" is not a regular file";
    // A socket made in the test's folder stands in for a device: a check
    // that regressed could harm no device of this machine.
    QTest::newRow("socket") << "socket" << "\"socket\" is not a regular file";
    QTest::newRow("process substitution") << "<(printf '[MainWindow]\\nTab=2\\n')"
                                          << "\"/dev/fd/";
}

// A named pipe would hold the run until some other process writes to it;
// /dev/null or a process substitution would pass for a file without saved
// state. Each is refused with one line, and the run ends with status 1.
void TestProgram::settingsThatAreNoRegularFileEndTheBatchRunAtOnce()
{
    QFETCH(QString, settings);
    QFETCH(QString, line);
    QTemporaryDir dir;
    if (!makeNamedPipe(dir.filePath("fifo")))
        QSKIP("no named pipes here");
    QVERIFY(makeSocketFile(dir.filePath("socket")));
    // Through the shell, so that it makes the process substitution.
    const QStringList shell{"bash", "-c", "exec \"$0\" tessiva -s " + settings + " -r out.dat"};
    const ProgramRun run = runSimulated(kTessiva, dir.path(), {}, {}, shell);
    QVERIFY2(run.finished, "the batch run waited on its settings file");
    QCOMPARE(run.exitCode, 1);
    const QString err = run.err;
    QVERIFY2(err.contains("Error: Settings file cannot be read: " + line), qPrintable(err));
    QVERIFY2(err.contains(" is not a regular file\n"), qPrintable(err));
    QVERIFY(!QFileInfo::exists(dir.filePath("out.dat")));
}

// -s naming a settings file of a gigabyte (sparse): refused by its size
// with one line, never read (reading it took half a minute and a
// gigabyte), and the run ends with status 1.
void TestProgram::settingsOfAGigabyteEndTheBatchRunUnread()
{
    QTemporaryDir dir;
    const QByteArray head = "[MainWindow]\nTab=2\n";
    QVERIFY(makeSparseFile(dir.filePath("huge.ini"), head));
    const qint64 before = peakMemoryBytes(PeakOf::Children);
    const ProgramRun run = runSimulated(kTessiva, dir.path(), {"-s", "huge.ini", "-r", "out.dat"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("\nError: Settings file too large: \"huge.ini\" holds more than 1048576 bytes\n")
                 || run.err.startsWith("Error: Settings file too large: \"huge.ini\" holds more than 1048576 bytes\n"),
             qPrintable(run.err));
    QCOMPARE(run.err.count("Settings file"), 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("out.dat")));
    QVERIFY(sparseFileUnchanged(dir.filePath("huge.ini"), head));
    if (before >= 0)
        QVERIFY2(peakMemoryBytes(PeakOf::Children) < before + 256 * 1024 * 1024,
                 "the settings file was read");
}

QTEST_GUILESS_MAIN(TestProgram)

#include "test_program.moc"
