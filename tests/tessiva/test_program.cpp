// The built Tessiva program, run on the simulated board the way a user or a
// script starts it: the command line, and the batch mode that stores one
// acquisition and ends without a window.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs "scripts/simulate tessiva ARGS" in directory. A program that does not
// end (a window waiting for its user) is killed and reported as unfinished.
Run simulate(const QString &directory, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(TESSIVA_BUILD_DIR));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral(SIMULATE_SCRIPT), QStringList{"tessiva"} + args);
    Run run;
    if (!process.waitForStarted())
        return run;
    run.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// A settings file with saved state, so that no question is asked.
void writeSettings(const QString &fileName, bool binary, bool readMemory)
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
    const Run run = simulate(dir.path(), {option});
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
        const Run run = simulate(dir.path(), args);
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

    const Run run = simulate(dir.path(), {"-s", "my.ini", "-r", resultsName});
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
    const Run run = simulate(dir.path(), {"-s", "my.ini", "-r", "missing/dir/out.dat"});
    QVERIFY(run.finished);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.contains("Error writing results file: missing/dir/out.dat"),
             qPrintable(run.err));
    QVERIFY(!QFile::exists(dir.filePath("settings.txt")));
}

QTEST_GUILESS_MAIN(TestProgram)

#include "test_program.moc"
