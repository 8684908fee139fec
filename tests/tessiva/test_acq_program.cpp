// Batch runs of the built Tessiva on the simulated board, the way a script
// starts them: scripts/simulate tessiva -s FILE -r OUT acquires once and
// writes the words the board sent to OUT, raw or as text by the "Binary"
// setting, and ends with status 0.
//
// The words the board sent are rebuilt here: the program's trace (every
// block it sent) is replayed into an in-process board with the same seed,
// whose answer to the run block is what the program received.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "acqtestsupport.h"
#include "board.h"
#include "namedpipe.h"
#include "programrun.h"
#include "wordbytes.h"

using namespace acqtest;

namespace {

const SimulatedProgram kTessiva{SIMULATE_SCRIPT, TESSIVA_BUILD_DIR, "tessiva"};

// The run with the board's trace (every block the program sent) in traceFile.
ProgramRun simulate(const QString &directory, const QStringList &args, const QString &traceFile,
                    const QStringList &knobs = {})
{
    return runSimulated(kTessiva, directory, args, QStringList{"CAMSIM_TRACE=" + traceFile} + knobs);
}

std::vector<uint32_t> takeWords(size_t n)
{
    std::vector<uint8_t> bytes(4 * n);
    const size_t got = sim::board().readIn(bytes.data(), bytes.size());
    std::vector<uint32_t> words(got / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8
                   | uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

bool isRunBlock(const std::vector<uint32_t> &b)
{
    return b.size() == 5 && b[0] == 0x04000004u && (b[1] >> 28) == 0xA && b[2] == 0x10000000u
           && b[4] == 0x30000000u;
}

// Replays the trace file into a fresh board and returns the words it sent
// back for the one run block of the trace. runBlocks counts those blocks.
std::vector<uint32_t> replayRun(const QString &traceFile, int &runBlocks)
{
    sim::reset();
    runBlocks = 0;
    std::vector<uint32_t> answer;
    QFile f(traceFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return answer;
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (line.startsWith("CTRL ")) {
            const QStringList parts = line.mid(5).split(QRegularExpression("[ :]+"),
                                                        Qt::SkipEmptyParts);
            std::vector<uint8_t> data(parts.value(4).toUInt());
            for (int i = 5; i < parts.size() && size_t(i - 5) < data.size(); ++i)
                data[size_t(i - 5)] = uint8_t(parts[i].toUInt(nullptr, 16));
            sim::board().control(uint8_t(parts[0].toUInt(nullptr, 16)),
                                 uint8_t(parts[1].toUInt(nullptr, 16)),
                                 uint16_t(parts[2].toUInt(nullptr, 16)),
                                 uint16_t(parts[3].toUInt(nullptr, 16)), data.data(),
                                 uint16_t(data.size()));
        } else if (line.startsWith("BLOCK ")) {
            std::vector<uint32_t> block;
            for (const QString &w : line.section(':', 1).split(' ', Qt::SkipEmptyParts))
                block.push_back(w.toUInt(nullptr, 16));
            const bool run = isRunBlock(block);
            if (run)
                takeWords(sim::board().inAvailable() / 4);
            const std::vector<uint8_t> bytes = bytesOf(block);
            sim::board().writeOut(bytes.data(), bytes.size());
            if (run) {
                ++runBlocks;
                answer = takeWords(block[1] & 0x0FFFFFFF);
            }
        }
    }
    return answer;
}

}  // namespace

class TestAcqProgram : public QObject {
    Q_OBJECT

private slots:
    void batchRunStoresTheWordsTheBoardSent_data();
    void batchRunStoresTheWordsTheBoardSent();
    void batchRunEndsAtTheFirstRefusedWrite_data();
    void batchRunEndsAtTheFirstRefusedWrite();
    void unwritableResultsEndTheRunBeforeTheBoardIsTouched_data();
    void unwritableResultsEndTheRunBeforeTheBoardIsTouched();
    void batchRunWithAnswersOutOfStepFailsAndKeepsTheOlderFile_data();
    void batchRunWithAnswersOutOfStepFailsAndKeepsTheOlderFile();
};

void TestAcqProgram::batchRunStoresTheWordsTheBoardSent_data()
{
    QTest::addColumn<Keys>("settings");
    QTest::addColumn<uint>("words");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("histogramMode");
    QTest::addColumn<QStringList>("knobs");
    const Keys twoCycles{{"Acquisition/Cycles", 2}};
    QTest::newRow("binary") << twoCycles + Keys{{"Preview/Binary", true}} << 2u * 71680 << true
                            << true << QStringList();
    QTest::newRow("text, histogram") << twoCycles << 2u * 71680 << false << true << QStringList();
    QTest::newRow("text, last timestamps")
        << twoCycles + Keys{{"Histogram/MemMode", 1}, {"Histogram/MemCount", 100}}
        << 2u * 100 * 256 << false << false << QStringList();
}

void TestAcqProgram::batchRunStoresTheWordsTheBoardSent()
{
    QFETCH(Keys, settings);
    QFETCH(uint, words);
    QFETCH(bool, binary);
    QFETCH(bool, histogramMode);
    QFETCH(QStringList, knobs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeSettings(dir.filePath("my.ini"), dir.path(), settings);
    // An older, longer results file is replaced, not overwritten in part.
    {
        QFile old(dir.filePath("out"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(16 * int(words) + 100, 'x'));
    }

    const QString trace = dir.filePath("trace.txt");
    const ProgramRun run = simulate(dir.path(), {"-s", "my.ini", "-r", "out"}, trace, knobs);
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(!run.err.contains("Error"), qPrintable(run.err));
    QVERIFY(!QFile::exists(dir.filePath("settings.txt")));

    int runBlocks = 0;
    const std::vector<uint32_t> sent = replayRun(trace, runBlocks);
    QCOMPARE(runBlocks, 1);
    QCOMPARE(sent.size(), size_t(words));
    QVERIFY(std::any_of(sent.begin(), sent.end(), [](uint32_t w) { return w != 0; }));
    const QByteArray file = contents(dir.filePath("out"));
    if (binary)
        QCOMPARE(file, binaryOf(sent));
    else
        QCOMPARE(file, textOf(sent, histogramMode));
}

void TestAcqProgram::batchRunEndsAtTheFirstRefusedWrite_data()
{
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<QString>("line");
    QTest::newRow("board takes no OUT data")
        << QStringList{"CAMSIM_OUT_ACCEPT_BYTES=0"}
        << "Error: The USB link to the FX3 device is blocked (LIBUSB_ERROR_TIMEOUT); the batch "
           "run ends without acquiring.";
    QTest::newRow("board stops taking OUT data during the settings")
        << QStringList{"CAMSIM_OUT_ACCEPT_BYTES=64"}
        << "Error: An exchange with the board failed before the acquisition (the link is "
           "blocked); \"out\" was not written.";
    QTest::newRow("device missing")
        << QStringList{"CAMSIM_DEVICE=0"}
        << "Error: FX3 device not found; the batch run ends without acquiring.";
}

void TestAcqProgram::batchRunEndsAtTheFirstRefusedWrite()
{
    QFETCH(QStringList, knobs);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeSettings(dir.filePath("my.ini"), dir.path(), Keys{{"Acquisition/Cycles", 2}});
    const ProgramRun run = simulate(dir.path(), {"-s", "my.ini", "-r", "out"}, dir.filePath("trace.txt"),
                             knobs + QStringList{"CAMSIM_CLOCK=virtual"});
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(line), qPrintable(run.err));
    // One write waited out its timeout, and the writes after it were
    // refused with one line, not one each.
    QVERIFY2(run.err.count("Error sending data") <= 1, qPrintable(run.err));
    QVERIFY2(run.err.count("Blocked") <= 1, qPrintable(run.err));
}

void TestAcqProgram::unwritableResultsEndTheRunBeforeTheBoardIsTouched_data()
{
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("cause");
    QTest::newRow("named pipe") << "fifo" << "not a regular file";
    QTest::newRow("folder") << "folder" << "Is a directory";
    QTest::newRow("missing folder") << "missing/out.dat" << "No such file or directory";
}

// A results file the run could not store is found out before the board is
// opened, not after the whole run: the board's trace holds no request and
// no block, the line is the one a failed write gives, the status 1.
void TestAcqProgram::unwritableResultsEndTheRunBeforeTheBoardIsTouched()
{
    QFETCH(QString, results);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!makeNamedPipe(dir.filePath("fifo")))
        QSKIP("no named pipes here");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    writeSettings(dir.filePath("my.ini"), dir.path(), Keys{});
    const QString trace = dir.filePath("trace.txt");
    const ProgramRun run = simulate(dir.path(), {"-s", "my.ini", "-r", results}, trace);
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Error writing results file: " + results + ": " + cause + "\n"),
             qPrintable(run.err));
    // The trace is there whether the board was touched or not: a run that
    // left none proves nothing.
    QFile traced(trace);
    QVERIFY2(traced.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(trace));
    const QString text = QString::fromLatin1(traced.readAll());
    QVERIFY2(!text.contains("CTRL ") && !text.contains("BLOCK "), qPrintable(text.left(400)));
    QVERIFY(QDir(dir.filePath("folder")).isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath("settings.txt")));
}

void TestAcqProgram::batchRunWithAnswersOutOfStepFailsAndKeepsTheOlderFile_data()
{
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<QStringList>("fragments");   // standard error holds each
    QTest::addColumn<bool>("started");   // the run block went out
    // An answer that did not come in time is missing words; input that
    // no request asked for put the answers out of step.
    const QStringList lateBefore = {
        "Error: An exchange with the board failed before the acquisition "
        "(words of an answer were missing); \"out\" was not written."};
    const QStringList before = {
        "Error: An exchange with the board failed before the acquisition "
        "(the answers were out of step); \"out\" was not written."};
    // The cause of a short read is the link's; what arrived is the run's.
    const QStringList during = {"Error: Incomplete acquisition (",
                                "): 0 of 143360 words arrived; \"out\" was not written."};
    // The board's answers in a batch run: 1 the firmware timestamp, 2 the
    // clock status, 3 the acquisition's words with its wait-cycle word. Each
    // comes later than its read waits, and later than the quiet time the
    // link keeps after that read, at several positions of the run.
    const struct {
        int answer;
        int lateMs;
        bool duringRun;
    } late[] = {
        {1, 2300, false}, {1, 4000, false}, {1, 7000, false},
        {2, 2300, false}, {2, 4000, false}, {2, 7000, false},
        {3, 23000, true}, {3, 47000, true},
    };
    for (const auto &c : late)
        QTest::addRow("answer %d late by %d ms", c.answer, c.lateMs)
            << QStringList{QString("CAMSIM_LATE_ANSWER_AT=%1").arg(c.answer),
                           QString("CAMSIM_LATE_ANSWER_MS=%1").arg(c.lateMs)}
            << (c.duringRun ? during : lateBefore) << c.duringRun;
    // Bytes no request asked for after every answer, dropped before the
    // next request: the answers were out of step.
    for (int bytes : {4, 512, 4096, 10000})
        QTest::addRow("%d surplus bytes after each answer", bytes)
            << QStringList{QString("CAMSIM_SURPLUS_IN_BYTES=%1").arg(bytes)} << before << false;
    // Every word of the run arrives but the wait-cycle word after them
    // (4 timestamp bytes, 12 of the clock status, then the run's words):
    // the line names that word, not a count that reads as complete.
    QTest::newRow("only the wait-cycle word missing")
        << QStringList{QString("CAMSIM_IN_TIMEOUT_AFTER_BYTES=%1").arg(16 + 143360 * 4)}
        << QStringList{"Error: Incomplete acquisition (",
                       "): 143360 of 143360 words arrived, the wait-cycle word did not; "
                       "\"out\" was not written."}
        << true;
}

void TestAcqProgram::batchRunWithAnswersOutOfStepFailsAndKeepsTheOlderFile()
{
    QFETCH(QStringList, knobs);
    QFETCH(QStringList, fragments);
    QFETCH(bool, started);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeSettings(dir.filePath("my.ini"), dir.path(), Keys{{"Acquisition/Cycles", 2}});
    {
        QFile old(dir.filePath("out"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older results\n");
    }
    const ProgramRun run = simulate(dir.path(), {"-s", "my.ini", "-r", "out"},
                                    dir.filePath("trace.txt"),
                                    knobs + QStringList{"CAMSIM_CLOCK=virtual"});
    QVERIFY2(run.finished, "the batch run did not end by itself");
    QCOMPARE(run.exitCode, 1);
    for (const QString &fragment : fragments)
        QVERIFY2(run.err.contains(fragment), qPrintable(fragment + "\n" + run.err));
    QCOMPARE(contents(dir.filePath("out")), QByteArray("older results\n"));
    // A run whose connection met the failure ends there: neither its
    // settings (the module block of target 4) nor its acquisition go out.
    int runBlocks = 0;
    replayRun(dir.filePath("trace.txt"), runBlocks);
    QCOMPARE(runBlocks, started ? 1 : 0);
    QFile traced(dir.filePath("trace.txt"));
    QVERIFY(traced.open(QIODevice::ReadOnly | QIODevice::Text));
    const bool settingsSent = QString::fromLatin1(traced.readAll()).contains(
        QRegularExpression("BLOCK [^:]*: *04000100 "));
    QCOMPARE(settingsSent, started);
}

QTEST_GUILESS_MAIN(TestAcqProgram)

#include "test_acq_program.moc"
