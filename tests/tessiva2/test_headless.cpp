// The headless run of the built Tessiva2, started the way a script starts
// it: through scripts/simulate on the simulated board's libusb. Each case
// checks the run data file, the words the board received (its trace) and
// the messages on standard error.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <algorithm>
#include <vector>

#include "unit_windows.h"

namespace {

using Words = std::vector<uint32_t>;

struct Run {
    int exitCode = -1;
    QString err;
    QString out;
};

struct TraceBlock {
    uint32_t target;
    Words words;
};

}  // namespace

class HeadlessRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    Run runProgram(const QStringList& arguments, const QStringList& simulatorKnobs = {})
    {
        QFile::remove(path("trace.txt"));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BUILD_DIR", TESSIVA2_BUILD_DIR);
        env.insert("CAMSIM_TRACE", path("trace.txt"));
        for (const QString& knob : simulatorKnobs)
            env.insert(knob.section('=', 0, 0), knob.section('=', 1));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start("bash", QStringList{SIMULATE_SCRIPT, "tessiva2"} + arguments);
        Run run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        return run;
    }

    void writeSettings(const QString& name, const QString& text)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        file.write(text.toUtf8());
    }

    // The word blocks the board received, from "BLOCK t: hhhhhhhh ..." lines.
    std::vector<TraceBlock> traceBlocks() const
    {
        std::vector<TraceBlock> blocks;
        QFile file(path("trace.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return blocks;
        const QRegularExpression line("^BLOCK (\\d+): (.*)$");
        while (!file.atEnd()) {
            const auto match = line.match(QString::fromUtf8(file.readLine()).trimmed());
            if (!match.hasMatch())
                continue;
            TraceBlock block{match.captured(1).toUInt(), {}};
            for (const QString& word : match.captured(2).split(' ', Qt::SkipEmptyParts))
                block.words.push_back(word.toUInt(nullptr, 16));
            blocks.push_back(block);
        }
        return blocks;
    }

    QStringList traceLines() const
    {
        QFile file(path("trace.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // What the counting windows were set to by the words of target 5.
    sim::WindowSettings windowsFromTrace(bool& started) const
    {
        sim::WindowSettings settings;
        started = false;
        for (const TraceBlock& block : traceBlocks()) {
            if (block.target != 5)
                continue;
            for (size_t i = 1; i < block.words.size(); ++i) {
                if (block.words[i] == 0)
                    started = true;
                else
                    sim::decodeWindowWord(block.words[i], settings);
            }
        }
        return settings;
    }

    static Words readRunFile(const QString& name, bool binary, bool& wellFormed)
    {
        wellFormed = true;
        Words words;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            wellFormed = false;
            return words;
        }
        const QByteArray raw = file.readAll();
        if (binary) {
            wellFormed = raw.size() % 4 == 0;
            for (int i = 0; i + 4 <= raw.size(); i += 4)
                words.push_back(uint32_t(uint8_t(raw[i])) | uint32_t(uint8_t(raw[i + 1])) << 8
                                | uint32_t(uint8_t(raw[i + 2])) << 16 | uint32_t(uint8_t(raw[i + 3])) << 24);
            return words;
        }
        wellFormed = raw.endsWith('\n');
        const QRegularExpression decimal("^(0|[1-9][0-9]*)$");
        for (const QByteArray& line : raw.split('\n')) {
            if (line.isEmpty())
                continue;
            const bool digits = decimal.match(QString::fromLatin1(line)).hasMatch();
            bool ok = false;
            const qulonglong value = line.toULongLong(&ok);
            wellFormed = wellFormed && digits && ok && value <= 0xFFFFFFFFull;
            words.push_back(uint32_t(value));
        }
        return words;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void writesOneRunOfTheBoardsCounts_data()
    {
        QTest::addColumn<QString>("settings");    // null: no settings file
        QTest::addColumn<QStringList>("knobs");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<int>("words");
        QTest::addColumn<quint32>("seed");

        const QString twoWindows = "[Trigger]\nDivider=50\nHighTime=25\n"
                                   "[Acquisition]\nWindowCount=2\nWindowLength=100000\nReadActiveTime=false\n";
        QTest::newRow("text, two windows") << twoWindows << QStringList() << false << 515 << 1u;
        QTest::newRow("binary, two windows")
            << twoWindows + "Binary=true\n" << QStringList() << true << 515 << 1u;
        QTest::newRow("another seed")
            << twoWindows << QStringList{"CAMSIM_SEED=7"} << false << 515 << 7u;
        QTest::newRow("active time")
            << "[Acquisition]\nWindowCount=1\nWindowLength=5000\nReadActiveTime=true\nBinary=false\n"
            << QStringList() << false << 514 << 1u;
        QTest::newRow("no acquisition group")
            << "[Trigger]\nDivider=10\n" << QStringList() << false << 1 << 1u;
        // Without a file, Binary is false too.
        QTest::newRow("no settings file") << QString() << QStringList() << false << 1 << 1u;
    }

    void writesOneRunOfTheBoardsCounts()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, knobs);
        QFETCH(bool, binary);
        QFETCH(int, words);
        QFETCH(quint32, seed);

        QFile::remove(path("run.ini"));
        if (!settings.isNull())
            writeSettings("run.ini", settings);
        const QString results = path("out.txt");
        QFile::remove(results);

        const Run run = runProgram({"-s", path("run.ini"), "-r", results}, knobs);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());

        bool wellFormed = false;
        const Words data = readRunFile(results, binary, wellFormed);
        QVERIFY(wellFormed);
        QCOMPARE(int(data.size()), words);
        if (binary)
            QCOMPARE(QFileInfo(results).size(), qint64(4) * words);

        bool started = false;
        const sim::WindowSettings board = windowsFromTrace(started);
        QVERIFY(started);
        QCOMPARE(int(sim::runWords(board)), words);
        QVERIFY(data == sim::simulateRun(board, seed, 0));

        // Opened as it is: no board reset (vendor request 5) before the run.
        for (const QString& line : traceLines())
            QVERIFY2(!line.startsWith("CTRL 40 05"), qPrintable(line));
        // Trigger first, then the windows, then the start.
        const auto blocks = traceBlocks();
        QVERIFY(!blocks.empty());
        QCOMPARE(blocks.front().target, 3u);
        QCOMPARE(blocks.back().words, (Words{0x05000001, 0}));
    }

    void missingDeviceWritesNoFile()
    {
        writeSettings("run.ini", "[Acquisition]\nWindowCount=2\n");
        const QString results = path("absent.txt");
        const Run run = runProgram({"-s", path("run.ini"), "-r", results}, {"CAMSIM_DEVICE=0"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString("Error opening the device\nError: Could not connect to sensor.\n"));
        QVERIFY(!QFile::exists(results));
        QVERIFY(traceBlocks().empty());
    }

    void emptySettingsNameKeepsTheWindowPath()
    {
        // Without any usable display: the window path must ask for one (and
        // fail here), the headless path must not need one.
        const QStringList noDisplay{"QT_QPA_PLATFORM=no-such-platform", "DISPLAY=", "WAYLAND_DISPLAY="};
        const QString results = path("window.txt");
        QFile::remove(results);
        const Run window = runProgram({"-s", "", "-r", results}, noDisplay);
        QVERIFY(window.exitCode != 0);
        QVERIFY2(window.err.contains("no-such-platform"), qPrintable(window.err));
        QVERIFY(!QFile::exists(results));
        QVERIFY(traceBlocks().empty());

        writeSettings("run.ini", "[Acquisition]\nWindowCount=1\nWindowLength=1000\n");
        const Run headless = runProgram({"-s", path("run.ini"), "-r", results}, noDisplay);
        QCOMPARE(headless.exitCode, 0);
        QCOMPARE(headless.err, QString());
        bool wellFormed = false;
        QCOMPARE(int(readRunFile(results, false, wellFormed).size()), 258);
        QVERIFY(wellFormed);

        // Help and version need no display either.
        const Run version = runProgram({"--version"}, noDisplay);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QString("Tessiva2 Intensity 21.1.0\n"));
    }

    void shortRunIsReportedAndPaddedWithZeros()
    {
        writeSettings("run.ini", "[Acquisition]\nWindowCount=2\nWindowLength=100000\n");
        const QString results = path("short.txt");
        // The board stops after 100 words; the read ends at its 5000 ms timeout
        // (on the virtual clock, which jumps there).
        const Run run = runProgram({"-s", path("run.ini"), "-r", results},
                                   {"CAMSIM_IN_TIMEOUT_AFTER_BYTES=400", "CAMSIM_CLOCK=virtual"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString("Short data received, 100 instead of 515 words.\n"));

        bool wellFormed = false;
        const Words data = readRunFile(results, false, wellFormed);
        QVERIFY(wellFormed);
        QCOMPARE(int(data.size()), 515);
        bool started = false;
        const Words full = sim::simulateRun(windowsFromTrace(started), 1, 0);
        QVERIFY(std::equal(data.begin(), data.begin() + 100, full.begin()));
        QVERIFY(std::all_of(data.begin() + 100, data.end(), [](uint32_t w) { return w == 0; }));
    }

    void runTooLargeIsRefused()
    {
        // The form accepts 268435456 windows: over 68 G words in one run.
        writeSettings("run.ini", "[Acquisition]\nWindowCount=268435456\nWindowLength=100\n");
        const QString results = path("huge.txt");
        QFile::remove(results);
        const Run run = runProgram({"-s", path("run.ini"), "-r", results});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString("Run too large: 68987911936 words exceed the limit of 67108864 words.\n"));
        QVERIFY(!QFile::exists(results));
        bool started = true;
        windowsFromTrace(started);
        QVERIFY2(!started, "the board is never asked for the run");
    }

    void versionAndHelpComeFromTheParser()
    {
        Run run = runProgram({"--version"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString("Tessiva2 Intensity 21.1.0\n"));

        run = runProgram({"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("Tessiva2 intensity only computer software"));
        QVERIFY(run.out.contains("-s, --settings <file>  Read settings from <file>"));
        QVERIFY(run.out.contains("-r, --results <file>   Store results in <file>"));
    }
};

QTEST_GUILESS_MAIN(HeadlessRun)
#include "test_headless.moc"
