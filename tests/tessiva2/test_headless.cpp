// The headless run of the built Tessiva2, started the way a script starts
// it: through scripts/simulate on the simulated board's libusb. Each case
// checks the run data file, the words the board received (its trace) and
// the messages on standard error.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <algorithm>
#include <vector>

#include "afterproof.h"
#include "fullfolder.h"
#include "namedpipe.h"
#include "peakmemory.h"
#include "readonlyfolder.h"
#include "programrun.h"
#include "sparsefile.h"
#include "unit_windows.h"

namespace {

using Words = std::vector<uint32_t>;

const SimulatedProgram kTessiva2{SIMULATE_SCRIPT, TESSIVA2_BUILD_DIR, "tessiva2"};

// No usable display: the window path must ask for one (and fail), every
// other path must not need one.
const QStringList kNoDisplay{"QT_QPA_PLATFORM=no-such-platform", "DISPLAY=", "WAYLAND_DISPLAY="};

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

    // Through the shell command prefix when one is given (prefix + [script,
    // "tessiva2", arguments]), in the folder workDir (the test folder when
    // empty).
    ProgramRun runProgram(const QStringList& arguments, const QStringList& simulatorKnobs = {},
                          const QStringList& prefix = {}, const QString& workDir = QString())
    {
        QFile::remove(path("trace.txt"));
        return runSimulated(kTessiva2, workDir.isEmpty() ? dir.path() : workDir, arguments,
                            QStringList{"CAMSIM_TRACE=" + path("trace.txt")} + simulatorKnobs, prefix);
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
        // Missing counts read as the window shows them: one window.
        QTest::newRow("no acquisition group")
            << "[Trigger]\nDivider=10\n" << QStringList() << false << 258 << 1u;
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

        const ProgramRun run = runProgram({"-s", path("run.ini"), "-r", results}, knobs);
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

    void emptySettingsNameKeepsTheWindowPath()
    {
        const QString results = path("window.txt");
        QFile::remove(results);
        const ProgramRun window = runProgram({"-s", "", "-r", results}, kNoDisplay);
        QVERIFY(window.exitCode != 0);
        QVERIFY2(window.err.contains("no-such-platform"), qPrintable(window.err));
        QVERIFY(!QFile::exists(results));
        QVERIFY(traceBlocks().empty());

        writeSettings("run.ini", "[Acquisition]\nWindowCount=1\nWindowLength=1000\n");
        const ProgramRun headless = runProgram({"-s", path("run.ini"), "-r", results}, kNoDisplay);
        QCOMPARE(headless.exitCode, 0);
        QCOMPARE(headless.err, QString());
        bool wellFormed = false;
        QCOMPARE(int(readRunFile(results, false, wellFormed).size()), 258);
        QVERIFY(wellFormed);

        // Help and version need no display either.
        const ProgramRun version = runProgram({"--version"}, kNoDisplay);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QString("Tessiva2 Intensity 21.1.0\n"));
    }

    // Every run that does not bring the whole acquisition ends with status 1
    // and a line naming the cause, and writes no results file: none is
    // created, and one from an earlier run is left as it was.
    void failedRunExitsOneWithoutResults_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("knobs");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("started");     // the board was asked for the run

        const QString twoWindows = "[Acquisition]\nWindowCount=2\nWindowLength=100000\n";
        const QString noWords = "Short data received, 0 instead of 515 words.";
        QTest::newRow("no device")
            << twoWindows << QStringList{"CAMSIM_DEVICE=0"} << "Error opening the device"
            << "Error: Could not connect to sensor." << false;
        // The board stops after 100 words; the read ends at its 5000 ms
        // timeout (on the virtual clock, which jumps there).
        QTest::newRow("short run")
            << twoWindows << QStringList{"CAMSIM_IN_TIMEOUT_AFTER_BYTES=400", "CAMSIM_CLOCK=virtual"}
            << "Short data received, 100 instead of 515 words."
            << "Short data received, 100 instead of 515 words." << true;
        // More windows than the form accepts are limited to its 268435455:
        // over 68 G words in one run.
        const QString tooLarge = "Run too large: 68987911936 words exceed the limit of 67108864 words.";
        QTest::newRow("run too large")
            << "[Acquisition]\nWindowCount=268435456\nWindowLength=100\n" << QStringList()
            << tooLarge << tooLarge << false;
        // A run that met a blocked link names that cause after the short
        // count, which alone would read as words that never came.
        const QString runBlocked = "Error: The run failed (the link is blocked).";
        QTest::newRow("IN endpoint stalls")
            << twoWindows << QStringList{"CAMSIM_STALL_IN=1"} << "Error receiving data: LIBUSB_ERROR_IO"
            << runBlocked << true;
        // With the trigger's three words the settings take 56 bytes; the
        // run's start (bytes 56-63) is taken only in part.
        const QString triggered = "[Trigger]\nDivider=50\nHighTime=25\n" + twoWindows;
        for (int accepted : {56, 60, 63})
            QTest::addRow("OUT endpoint takes %d bytes", accepted)
                << triggered
                << QStringList{QString("CAMSIM_OUT_ACCEPT_BYTES=%1").arg(accepted), "CAMSIM_CLOCK=virtual"}
                << "Error: Short packet(s) in outgoing transfers." << runBlocked << false;
        // Event handling fails while the start goes out (the eighth wait),
        // or while its answer is read (the ninth).
        QTest::newRow("events fail at the start")
            << triggered << QStringList{"CAMSIM_EVENTS_FAIL_AT=8"} << "Error handling events: LIBUSB_ERROR_IO"
            << runBlocked << false;
        QTest::newRow("events fail at the read")
            << triggered << QStringList{"CAMSIM_EVENTS_FAIL_AT=9"} << "Error handling events: LIBUSB_ERROR_IO"
            << runBlocked << true;
        // A failed setting ends the run before it starts, and says why.
        QTest::newRow("device lost after the open")
            << twoWindows << QStringList{"CAMSIM_LOST_DEVICE=1"}
            << "Error submitting transfer: LIBUSB_ERROR_NO_DEVICE"
            << "Error: The sensor was not configured (the device is missing); no run started."
            << false;
        // The third block (a trigger word) fails: the link blocks itself.
        const QString blocked =
            "Error: The sensor was not configured (the link is blocked); no run started.";
        QTest::newRow("link blocked while programming")
            << twoWindows << QStringList{"CAMSIM_SUBMIT_FAIL_AT=3"}
            << "Error submitting transfer: LIBUSB_ERROR_IO" << blocked << false;
        QTest::newRow("board takes no more words")
            << twoWindows << QStringList{"CAMSIM_OUT_ACCEPT_BYTES=16", "CAMSIM_CLOCK=virtual"}
            << "Error: Short packet(s) in outgoing transfers." << blocked << false;
        // The run's answer comes after the read's 5000 ms.
        QTest::newRow("answer after its timeout")
            << twoWindows
            << QStringList{"CAMSIM_LATE_ANSWER_AT=1", "CAMSIM_LATE_ANSWER_MS=7000",
                           "CAMSIM_CLOCK=virtual"}
            << noWords << noWords << true;
    }
    // Answers out of step though every word of the run came: bytes beyond
    // the run's answer are left at the end of its operation, so its words
    // may be shifted by an earlier answer's tail. The exit says so.
    void failedRunExitsOneWithoutResultsAfterProof_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("knobs");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("started");
        const QString twoWindows = "[Acquisition]\nWindowCount=2\nWindowLength=100000\n";
        const QString outOfStep = "Error: The run failed (the answers were out of step).";
        for (int bytes : {4, 512, 4096, 10000})
            QTest::addRow("%d bytes beyond the run's answer", bytes)
                << twoWindows << QStringList{QString("CAMSIM_SURPLUS_IN_BYTES=%1").arg(bytes)}
                << QString() << outOfStep << true;
    }
    void failedRunExitsOneWithoutResultsAfterProof() { failedRunExitsOneWithoutResults(); }

    void failedRunExitsOneWithoutResults()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, knobs);
        QFETCH(QString, firstLine);
        QFETCH(QString, lastLine);
        QFETCH(bool, started);

        writeSettings("run.ini", settings);
        const QString results = path("failed.txt");
        QFile::remove(results);
        ProgramRun run = runProgram({"-s", path("run.ini"), "-r", results}, knobs);
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), "the failure is named");
        if (!firstLine.isEmpty())
            QCOMPARE(lines.front(), firstLine);
        QCOMPARE(lines.back(), lastLine);
        QVERIFY2(run.err.endsWith('\n'), qPrintable(run.err));
        QVERIFY(!QFile::exists(results));
        bool wasStarted = false;
        windowsFromTrace(wasStarted);
        QCOMPARE(wasStarted, started);

        {
            QFile earlier(results);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier run\n");
        }
        run = runProgram({"-s", path("run.ini"), "-r", results}, knobs);
        QCOMPARE(run.exitCode, 1);
        QFile kept(results);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier run\n"));
    }

    // A results file that cannot be stored is refused before the device is
    // opened: the board sees nothing (the simulator's trace stays empty).
    void unwritableResultsExitOne_data()
    {
        QTest::addColumn<QString>("results");   // relative names inside the test folder
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder does not exist")
            << "no/such/folder/out.txt" << false << "No such file or directory";
        QTest::newRow("name of a folder") << "folder" << true << "Is a directory";
        // What is no regular file is not opened at all; a named pipe made in
        // the test's folder stands in for a device, so that a writer that
        // lost its check replaces the stand-in, never a device of the machine.
        QTest::newRow("named pipe, text") << "fifo" << false << "not a regular file";
        QTest::newRow("named pipe, binary") << "fifo" << true << "not a regular file";
    }
    void unwritableResultsExitOne()
    {
        QFETCH(QString, results);
        QFETCH(bool, binary);
        QFETCH(QString, cause);
        if (results == "fifo" && !makeNamedPipe(path("fifo")))
            QSKIP("no named pipes here");
        const QString name = path(results);
        QVERIFY(QDir().mkpath(path("folder")));
        writeSettings("run.ini", QString("[Acquisition]\nWindowCount=2\nWindowLength=1000\nBinary=%1\n")
                                     .arg(binary ? "true" : "false"));

        const ProgramRun run = runProgram({"-s", path("run.ini"), "-r", name});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "Error: Could not write results to " + QDir::toNativeSeparators(name) + ": "
                              + cause + ".\n");
        QCOMPARE(traceLines(), QStringList());
        QVERIFY(!QFileInfo::exists(path("no")));
        QVERIFY(QFileInfo(path("folder")).isDir());
    }

    // On a read-only file system the cause is the system's, for a new file
    // and for one that is there, and nothing reaches the board.
    void readOnlyResultsExitOneBeforeTheRun_data()
    {
        QTest::addColumn<QString>("results");
        QTest::newRow("new file") << "new.txt";
        QTest::newRow("existing file") << "old.txt";
    }
    void readOnlyResultsExitOneBeforeTheRun()
    {
        QFETCH(QString, results);
        ReadOnlyFolder folder;
        QVERIFY(folder.isValid());
        QVERIFY(folder.put("old.txt", "older results\n"));
        folder.seal();
        if (!folder.isReadOnly())
            QSKIP("no read-only bind mount can be made here");
        writeSettings("run.ini", "[Acquisition]\nWindowCount=2\nWindowLength=1000\n");
        const QString name = folder.filePath(results);

        const ProgramRun run = runProgram({"-s", path("run.ini"), "-r", name});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "Error: Could not write results to " + QDir::toNativeSeparators(name)
                              + ": Read-only file system.\n");
        QCOMPARE(traceLines(), QStringList());
        QFile kept(folder.filePath("old.txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("older results\n"));
        QVERIFY(!QFile::exists(folder.filePath("new.txt")));
    }

    // The disk is full: the run is whole, its results cannot be stored, and
    // the older results file of that name is what it was, with nothing
    // beside it (no partial file, no temporary one).
    void fullDiskKeepsTheOlderResults_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("binary") << true;
        QTest::newRow("text") << false;
    }
    void fullDiskKeepsTheOlderResults()
    {
        QFETCH(bool, binary);
        FullFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "older results\n";
        QVERIFY(folder.put("out.txt", older));
        folder.fill();
        writeSettings("run.ini", QString("[Acquisition]\nWindowCount=2\nWindowLength=1000\nBinary=%1\n")
                                     .arg(binary ? "true" : "false"));

        const ProgramRun run = runProgram({"-s", path("run.ini"), "-r", "out.txt"}, {}, folder.commandPrefix(),
                                   folder.path());
        QCOMPARE(run.exitCode, 1);
        const QString cause = folder.isFull() ? "No space left on device" : "File too large";
        // (Under the file size limit the simulator's trace is not written
        // either, and it says so.)
        QCOMPARE(run.err.section('\n', 0, 0), "Error: Could not write results to out.txt: " + cause + ".");
        QFile kept(folder.filePath("out.txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), older);
        QCOMPARE(folder.entries(), QStringList{"out.txt"});

        // A results file that was not there is not there after: no part of
        // the run is left that looks like data.
        const ProgramRun fresh = runProgram({"-s", path("run.ini"), "-r", "new.txt"}, {}, folder.commandPrefix(),
                                     folder.path());
        QCOMPARE(fresh.exitCode, 1);
        QCOMPARE(fresh.err.section('\n', 0, 0), "Error: Could not write results to new.txt: " + cause + ".");
        QCOMPARE(folder.entries(), QStringList{"out.txt"});
    }

    // The settings file given with -s: one that cannot be used ends the run
    // with status 1 and one line before anything reaches the board (a named
    // pipe would hold it until another process writes); one that is read
    // but holds neither of the run's groups says that the defaults are used.
    void settingsFileCases_data()
    {
        QTest::addColumn<QString>("name");       // in the test folder
        QTest::addColumn<QByteArray>("contents"); // written first unless null
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");       // %1: the path; the first line on standard error
        QTest::newRow("missing") << "missing.ini" << QByteArray() << 1
                                 << "Error: Settings file not found: \"%1\"";
        QTest::newRow("folder") << "folder" << QByteArray() << 1
                                << "Error: Settings file cannot be read: \"%1\"";
        QTest::newRow("named pipe") << "fifo" << QByteArray() << 1
                                    << "Error: Settings file cannot be read: \"%1\" is not a regular file";
        // A socket made in the test's folder stands in for a device.
        QTest::newRow("socket") << "socket" << QByteArray() << 1
                                << "Error: Settings file cannot be read: \"%1\" is not a regular file";
        QTest::newRow("larger than 1 MiB") << "big.ini" << QByteArray(1024 * 1024 + 1, '\n') << 1
                                           << "Error: Settings file too large: \"%1\" holds more than "
                                              "1048576 bytes";
        // Sparse: a gigabyte that takes no disk space.
        QTest::newRow("a gigabyte") << "huge.ini" << QByteArray() << 1
                                    << "Error: Settings file too large: \"%1\" holds more than "
                                       "1048576 bytes";
        const QString defaults =
            "Settings file \"%1\" holds no Acquisition or Trigger settings: the run uses the defaults.";
        QTest::newRow("empty") << "empty.ini" << QByteArray("") << 0 << defaults;
        QTest::newRow("no INI text") << "garbage.ini" << QByteArray("\x01\x02 no = [ini\nat all\n") << 0
                                     << defaults;
        QTest::newRow("another program's settings")
            << "other.ini" << QByteArray("[MainWindow]\nTab=2\n") << 0 << defaults;
    }
    void settingsFileCases()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        const QString file = name.startsWith('/') ? name : path(name);
        QVERIFY(QDir().mkpath(path("folder")));
        if (name == "fifo" && !QFileInfo::exists(file) && !makeNamedPipe(file))
            QSKIP("no named pipes here");
        if (name == "socket" && !QFileInfo::exists(file))
            QVERIFY(makeSocketFile(file));
        if (!contents.isNull()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(contents);
        }
        const QByteArray hugeHead = "[Acquisition]\nWindowCount=2\n";
        if (name == "huge.ini")
            QVERIFY(makeSparseFile(file, hugeHead));
        const QString results = path("settings-case.txt");
        QFile::remove(results);

        const qint64 peakBefore = peakMemoryBytes(PeakOf::Children);
        const ProgramRun run = runProgram({"-s", file, "-r", results});
        // Refused by its size, never read.
        if (name == "huge.ini") {
            QVERIFY(sparseFileUnchanged(file, hugeHead));
            if (peakBefore >= 0)
                QVERIFY2(peakMemoryBytes(PeakOf::Children) < peakBefore + 256 * 1024 * 1024,
                         "the settings file was read");
        }
        QCOMPARE(run.exitCode, exitCode);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), line.arg(file));
        bool started = false;
        windowsFromTrace(started);
        if (exitCode != 0) {
            QCOMPARE(lines.size(), 1);
            QVERIFY(!QFileInfo::exists(results));
            QVERIFY(traceBlocks().empty());
            return;
        }
        // The defaults, as the window shows them: one counting window.
        QCOMPARE(lines.size(), 1);
        QVERIFY(started);
        bool wellFormed = false;
        QCOMPARE(readRunFile(results, false, wellFormed).size(), size_t(258));
        QVERIFY(wellFormed);
    }

    // Mistakes on the command line are the parser's to report, with status
    // 1, also where no display exists (the window would need one). The GUI
    // application's own options are no mistakes, and need no display for a
    // headless run.
    void commandLineWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("out");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 1
                                        << "Tessiva2 Intensity: Unknown option 'bogus'.\n" << "";
        QTest::newRow("unknown short option beside -r")
            << QStringList{"-x", "-r", "out.txt"} << 1 << "Tessiva2 Intensity: Unknown option 'x'.\n" << "";
        QTest::newRow("-r without its file") << QStringList{"-r"} << 1
                                             << "Tessiva2 Intensity: Missing value after '-r'.\n" << "";
        QTest::newRow("-s without its file") << QStringList{"-r", "out.txt", "-s"} << 1
                                             << "Tessiva2 Intensity: Missing value after '-s'.\n" << "";
        QTest::newRow("GUI options beside --version")
            << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse", "--version"} << 0 << ""
            << "Tessiva2 Intensity 21.1.0\n";
    }
    void commandLineWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QFETCH(QString, out);
        QFile::remove(path("out.txt"));
        const ProgramRun run = runProgram(arguments, kNoDisplay);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, out);
        QVERIFY(!QFile::exists(path("out.txt")));
        QVERIFY(traceBlocks().empty());
    }

    void guiOptionsDoNotStopAHeadlessRun()
    {
        writeSettings("run.ini", "[Acquisition]\nWindowCount=1\nWindowLength=1000\n");
        const QString results = path("gui.txt");
        const ProgramRun run = runProgram({"-platform", "no-such-platform", "-s", path("run.ini"), "--style", "fusion",
                                    "-r", results},
                                   kNoDisplay);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        bool wellFormed = false;
        QCOMPARE(int(readRunFile(results, false, wellFormed).size()), 258);
        QVERIFY(wellFormed);
    }

    void versionAndHelpComeFromTheParser()
    {
        ProgramRun run = runProgram({"--version"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString("Tessiva2 Intensity 21.1.0\n"));

        run = runProgram({"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("Tessiva2 intensity only computer software"));
        QVERIFY(run.out.contains("-s, --settings <file>  Read settings from <file>"));
        QVERIFY(run.out.contains("-r, --results <file>   Store results in <file>"));
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    HeadlessRun test;
    return runTestFunctions(test, argc, argv);
}
#include "test_headless.moc"
