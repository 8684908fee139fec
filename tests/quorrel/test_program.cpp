// The built Quorrel program on the simulated board: its command line.
#include <QTemporaryDir>
#include <QTest>

#include "programrun.h"

// Checks the built program's command line by running it in a separate process through the simulate
// script, so no window is created inside the test.
class TestProgram : public QObject {
    Q_OBJECT

    // Runs "scripts/simulate quorrel ARGS" and returns its standard output.
    static QString run(const QStringList& args, int& exitCode)
    {
        // The working directory of each run is a fresh temporary folder, removed again when run
        // returns.
        QTemporaryDir dir;
        const ProgramRun run =
            runSimulated({SIMULATE_SCRIPT, QUORREL_BUILD_DIR, "quorrel"}, dir.path(), args);
        exitCode = run.exitCode;
        // exitCode is set even when the run did not finish; the output then counts as empty, so
        // the text checks fail instead of matching partial output.
        return run.finished ? run.out : QString();
    }

private slots:
    void version()
    {
        int code = 0;
        const QString out = run({"--version"}, code);
        QCOMPARE(code, 0);
        QCOMPARE(out, QString("Quorrel 21.6.0\n"));
    }

    void help()
    {
        int code = 0;
        const QString out = run({"--help"}, code);
        QCOMPARE(code, 0);
        QVERIFY2(out.contains("Spartan-6 FPGA flash programmer"), qPrintable(out));
        QVERIFY(out.contains("--version"));
        QVERIFY(!out.contains("--settings"));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
