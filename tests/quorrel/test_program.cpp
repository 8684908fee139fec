// The built Quorrel program on the simulated board: its command line.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class TestProgram : public QObject {
    Q_OBJECT

    // Runs "scripts/simulate quorrel ARGS" and returns its standard output.
    static QString run(const QStringList& args, int& exitCode)
    {
        QTemporaryDir dir;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BUILD_DIR", QUORREL_BUILD_DIR);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(SIMULATE_SCRIPT, QStringList{"quorrel"} + args);
        exitCode = -1;
        if (!process.waitForStarted() || !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return QString();
        }
        exitCode = process.exitCode();
        return QString::fromLocal8Bit(process.readAllStandardOutput());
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
