// Tessiva's TCP remote control on the simulated board, driven by real
// sockets on this machine: listening and closing, the replies, the commands'
// actions and files, runs that fail, a taken port, and the listener's
// address.
#include <QLocalServer>

#include "peakmemory.h"
#include "remotetest.h"
#include "sparsefile.h"

using namespace remotetest;

class TestRemote : public RemoteWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

    void listenAndReply();
    void commandsRunTheirActions();
    void savingCommandsWriteFiles();
    void loadConfigReadsTheFile();
    void loadConfigWhoseSettingsFailAnswersError();
    void loadConfigRestoresEveryMaskBit();
    void loadConfigNamesRefusedSideFiles();
    void fileThatFailsAnswersError_data();
    void fileThatFailsAnswersError();
    void runsThatFailAnswerWhatArrived_data();
    void runsThatFailAnswerWhatArrived();
    void previewWithoutADeviceIsRefused();
    void saveAfterAFailedRunWritesNothing_data();
    void saveAfterAFailedRunWritesNothing();
    void lateAnswerFailsItsCommandAndIsDropped_data();
    void lateAnswerFailsItsCommandAndIsDropped();
    void missingDeviceIsNamedInTheReply_data();
    void missingDeviceIsNamedInTheReply();
    void listenFailsOnATakenPort();
    void listensOnLoopbackUnlessSetOtherwise();
    void loadConfigNeverWidensTheListener();
};

void TestRemote::listenAndReply()
{
    auto window = build(baseSettings());
    QPushButton *listen = widget<QPushButton>(*window, "netListen");
    QPushButton *close = widget<QPushButton>(*window, "netClose");
    QVERIFY(listen->isEnabled());
    QVERIFY(!close->isEnabled());
    Client early;
    port = freePort();
    QVERIFY(!early.connectTo(QHostAddress::LocalHost, port));   // not listening yet

    QSpinBox *portBox = widget<QSpinBox>(*window, "netPort");
    portBox->setValue(port);
    QVERIFY(portBox->isEnabled());
    listen->click();
    QVERIFY(!listen->isEnabled());
    QVERIFY(close->isEnabled());
    // The port in use cannot be edited while it is in use.
    QVERIFY(!portBox->isEnabled());
    QCOMPARE(portBox->value(), int(port));

    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    const struct {
        QByteArray sent;
        QByteArray reply;
    } cases[] = {
        {"RUNCOUNTERS\r\n", "DONE\n"},
        {"   RUNCOUNTERS  \t\n", "DONE\n"},
        {"runcounters\n", "Unknown request: runcounters\n"},
        {"\n", "Unknown request: \n"},
        {"\r\n", "Unknown request: \n"},
        {"HELLO there\n", "Unknown request: HELLO there\n"},
        {QByteArray("BAD\0RUNCOUNTERS\n", 16), "Unknown request: BAD\n"},
        {"caf\xc3\xa9\n", "Unknown request: caf\xc3\xa9\n"},
    };
    for (const auto &c : cases)
        QCOMPARE(client.ask(c.sent), c.reply);
}

void TestRemote::commandsRunTheirActions()
{
    auto window = listening();
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));

    // One preview step each, after the whole configuration.
    for (const QByteArray &line : {QByteArray("RUNPREVIEW\n"), QByteArray("RUNPREVIEW\r\n"),
                                  QByteArray("  RUNPREVIEW \n"), QByteArray("RUNPREVIEWplease\n")}) {
        const size_t starts = previewStarts();
        const size_t from = traceSize();
        QCOMPARE(client.ask(line), QByteArray("DONE\n"));
        QCOMPARE(previewStarts(), starts + 1);
        bool modules = false;
        for (const Words &b : blocksSince(from))
            modules = modules || (b.size() == 257 && b[0] == 0x04000100u);
        QVERIFY2(modules, line.constData());
    }
    const size_t starts = previewStarts();
    QCOMPARE(client.ask("runpreview\n"), QByteArray("Unknown request: runpreview\n"));
    QCOMPARE(previewStarts(), starts);
}

void TestRemote::savingCommandsWriteFiles()
{
    auto window = listening(withKeys(baseSettings(), {{"MainWindow/LastPath", "/nowhere"}}));
    ModalAnswerer answerer;   // no dialog may open
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));

    QCOMPARE(client.ask("RUNPREVIEW\n"), QByteArray("DONE\n"));
    // The path follows the keyword directly or after blanks, relative to
    // the working directory.
    QCOMPARE(client.ask("SAVEPREVIEWdirect.txt\n"), QByteArray("DONE\n"));
    QCOMPARE(client.ask("SAVEPREVIEW   spaced.txt  \n"), QByteArray("DONE\n"));
    const QByteArray direct = fileBytes(work->filePath("direct.txt"));
    QCOMPARE(direct.count('\n'), 256 * 700);
    QCOMPARE(fileBytes(work->filePath("spaced.txt")), direct);

    // No path: nothing is written, and the reply says so.
    const QStringList before = QDir(work->path()).entryList(QDir::Files);
    QCOMPARE(client.ask("SAVEPREVIEW\n"),
             QByteArray("Error: Could not write \"\": No file name specified\n"));
    QCOMPARE(QDir(work->path()).entryList(QDir::Files), before);

    QCOMPARE(client.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    QCOMPARE(client.ask("SAVECOUNTERS counters.txt\n"), QByteArray("DONE\n"));
    QVERIFY(!fileBytes(work->filePath("counters.txt")).isEmpty());

    QCOMPARE(client.ask("RUNHISTOGRAMS\n"), QByteArray("DONE\n"));
    QCOMPARE(client.ask("SAVEHISTOGRAMS acq.txt\n"), QByteArray("DONE\n"));
    QVERIFY(!fileBytes(work->filePath("acq.txt")).isEmpty());

    // A file that cannot be created: nothing written, and no DONE.
    QVERIFY(client.ask("SAVEPREVIEW no/such/dir/h.txt\n")
                .startsWith("Error: Could not write \"no/such/dir/h.txt\""));
    QVERIFY(!QFile::exists(work->filePath("no/such/dir/h.txt")));

    QVERIFY(answerer.seen.isEmpty());
    window.reset();
    QSettings saved(work->filePath("settings.txt"), QSettings::IniFormat);
    QCOMPARE(saved.value("MainWindow/LastPath").toString(), QString("/nowhere"));
}

void TestRemote::loadConfigReadsTheFile()
{
    auto window = listening();
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), 5);
    const QString file = work->filePath("remote.ini");
    writeSettingsFile(file, withKeys(baseSettings(), {{"Preview/Frequency", 17},
                                                      {"Network/Port", port}}));
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(client.ask("LOADCONFIG remote.ini\n"), QByteArray("DONE\n"));
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), 17);

    writeSettingsFile(file, withKeys(baseSettings(), {{"Preview/Frequency", 23},
                                                      {"Network/Port", port}}));
    QCOMPARE(client.ask(("LOADCONFIG" + file + "\n").toUtf8()), QByteArray("DONE\n"));
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), 23);
}

// The settings a LOADCONFIG sends did not reach the board: the client is
// not told the configuration was loaded onto it.
void TestRemote::loadConfigWhoseSettingsFailAnswersError()
{
    auto window = listening();
    const QString file = work->filePath("remote.ini");
    writeSettingsFile(file, withKeys(baseSettings(), {{"Preview/Frequency", 17},
                                                      {"Network/Port", port}}));
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    sim::board().config().outAcceptBytes = sim::board().outAcceptedBytes() + 4;
    CerrCapture quiet;
    QCOMPARE(client.ask("LOADCONFIG remote.ini\n"),
             QByteArray("Error: An exchange with the board failed (the link is blocked)\n"));
}

void TestRemote::loadConfigRestoresEveryMaskBit()
{
    for (const MaskCase &c : maskCases()) {
        auto window = listening(withMasks(baseSettings(), c.before));
        writeSettingsFile(work->filePath("masks.ini"),
                          withMasks(withKeys(baseSettings(), {{"Network/Port", port}}), c.file));
        Client client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
        QCOMPARE(client.ask("LOADCONFIG masks.ini\n"), QByteArray("DONE\n"));
        // A read never unmasks: the window's mask and the board's are both
        // the union.
        const QStringList wrong = maskDifferences(*window, unionOf(c.before, c.file));
        QVERIFY2(wrong.isEmpty(), qPrintable(QString(c.name) + ": " + wrong.join("; ")));
    }
}

// Settings that ask for the correction of processing.txt and the shifts of
// rotation.txt, which are refused: the settings are read, but the command
// is no success. The reply names each refused file with what the log says,
// and no box waits for somebody at the window.
void TestRemote::loadConfigNamesRefusedSideFiles()
{
    auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(work->filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
               && file.write(bytes) == bytes.size();
    };
    auto window = listening();
    writeSettingsFile(work->filePath("sides.ini"),
                      withKeys(baseSettings(), {{"Network/Port", port},
                                                {"Preview/Frequency", 17},
                                                {"Processing/Reset", false},
                                                {"Processing/RotReset", false}}));
    QVERIFY(write("processing.txt", "no correction\n"));
    QVERIFY(write("rotation.txt", "abc\n"));
    ModalAnswerer answerer;
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    const QString correctionLine =
        "processing.txt not used: The file does not hold a correction: line 1 cannot be read.";
    const QString rotationLine =
        "rotation.txt not used: line 1 holds \"abc\", not a shift of 0 to 1023.";
    QByteArray reply;
    {
        CerrCapture quiet;   // the engine's own line
        reply = client.ask("LOADCONFIG sides.ini\n");
    }
    QCOMPARE(reply, ("Error: " + correctionLine + "; " + rotationLine + "\n").toUtf8());
    QCOMPARE(answerer.seen.size(), 0);
    const QStringList log =
        widget<QPlainTextEdit>(*window, "USBlist")->toPlainText().split('\n');
    QVERIFY(log.contains(correctionLine));
    QVERIFY(log.contains(rotationLine));
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), 17);

    // One refused file alone; none, and the command is done.
    QVERIFY(QFile::remove(work->filePath("processing.txt")));
    {
        CerrCapture quiet;
        reply = client.ask("LOADCONFIG sides.ini\n");
    }
    QCOMPARE(reply, ("Error: " + rotationLine + "\n").toUtf8());
    QByteArray shifts;
    for (int p = 0; p < 256; ++p)
        shifts += "5\n";
    QVERIFY(write("rotation.txt", shifts));
    QCOMPARE(client.ask("LOADCONFIG sides.ini\n"), QByteArray("DONE\n"));
    QCOMPARE(answerer.seen.size(), 0);
}

void TestRemote::fileThatFailsAnswersError_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");   // the reply's start; %1 is the path
    // "adir" is a directory of the working directory, "fifo" a named pipe
    // there and /dev/full a device: neither of the last two is opened (the
    // pipe would hold the window and every client until someone writes to
    // it), the reply comes at once. "big.ini" holds more than 1 MiB.
    const struct {
        const char *command;
        const char *reason;
    } saves[] = {
        {"SAVEPREVIEW", "Error: Could not write \"%1\": "},
        {"SAVECOUNTERS", "Error: Could not write \"%1\": "},
        {"SAVEHISTOGRAMS", "Error: Could not write \"%1\": "},
    };
    for (const auto &c : saves) {
        for (const char *path : {"no/such/dir/f.txt", "adir"})
            QTest::addRow("%s %s", c.command, path) << c.command << path << c.reason;
        // Stand-ins made in the test's folder: a writer that lost its check
        // replaces them, never a device of the machine.
        for (const char *path : {"fifo", "socket"})
            QTest::addRow("%s %s", c.command, path)
                << c.command << path << QString(c.reason) + "not a regular file";
    }
    QTest::newRow("LOADCONFIG fifo") << "LOADCONFIG" << "fifo"
                                     << "Error: Settings file cannot be read: \"%1\" is not a regular file";
    QTest::newRow("LOADCONFIG socket") << "LOADCONFIG" << "socket"
                                       << "Error: Settings file cannot be read: \"%1\" is not a regular file";
    QTest::newRow("LOADCONFIG above 1 MiB")
        << "LOADCONFIG" << "big.ini" << "Error: Settings file too large: \"%1\" holds more than 1048576 bytes";
    QTest::newRow("LOADCONFIG of a gigabyte")
        << "LOADCONFIG" << "huge.ini" << "Error: Settings file too large: \"%1\" holds more than 1048576 bytes";
    QTest::newRow("LOADCONFIG missing") << "LOADCONFIG" << "missing.ini"
                                        << "Error: Settings file not found: \"%1\"";
    QTest::newRow("LOADCONFIG directory") << "LOADCONFIG" << "adir"
                                          << "Error: Settings file cannot be read: \"%1\"";
}

void TestRemote::fileThatFailsAnswersError()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    expected = expected.arg(path);
    if (path.startsWith("/dev/") && !QFile::exists(path))
        QSKIP("no such device on this machine");
    QVERIFY(QDir(work->path()).mkdir("adir"));
    QLocalServer socket;
    if (path == "socket")
        QVERIFY(socket.listen(work->filePath("socket")));
    if (path == "fifo" && !makeNamedPipe(work->filePath("fifo")))
        QSKIP("no named pipes here");
    if (path == "big.ini") {
        QFile big(work->filePath("big.ini"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("[Preview]\nFrequency=3\n");
        big.write(QByteArray(1024 * 1024, ';'));
    }
    // Sparse: a gigabyte that takes no disk space, and would take a
    // gigabyte of memory if it were read.
    if (path == "huge.ini")
        QVERIFY(makeSparseFile(work->filePath("huge.ini"), "[Preview]\nFrequency=3\n"));
    const qint64 peakBefore = peakMemoryBytes(PeakOf::ThisProcess);
    auto window = listening();
    ModalAnswerer answerer;   // a script's command must never open a box
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(client.ask("RUNPREVIEW\n"), QByteArray("DONE\n"));
    QCOMPARE(client.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    QCOMPARE(client.ask("RUNHISTOGRAMS\n"), QByteArray("DONE\n"));
    const int frequency = widget<QSpinBox>(*window, "prevFrequency")->value();

    const QString reply = QString::fromUtf8(client.ask((command + " " + path + "\n").toUtf8()));
    QVERIFY2(reply.startsWith(expected) && reply.endsWith('\n') && reply.count('\n') == 1,
             qPrintable(reply));
    QVERIFY(answerer.seen.isEmpty());
    // The window tells it too, in its log.
    QVERIFY(widget<QPlainTextEdit>(*window, "USBlist")->toPlainText().contains(expected));
    QVERIFY(QFileInfo(work->filePath("adir")).isDir());
    QVERIFY(!QFile::exists(work->filePath("no/such/dir/f.txt")));
    // A file that was not read changed nothing.
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), frequency);
    if (peakBefore >= 0)
        QVERIFY2(peakMemoryBytes(PeakOf::ThisProcess) - peakBefore < 256 * 1024 * 1024,
                 "the file was read");

    // The same command with a good path is DONE again.
    const QString good = command == "LOADCONFIG" ? "in.ini" : "good.txt";
    QCOMPARE(client.ask((command + " " + good + "\n").toUtf8()), QByteArray("DONE\n"));
}

// Under each fault a run or frame that did not arrive whole answers
// "Error: " with what arrived, never "DONE", and its save command writes
// nothing: a script must not take a partial file for its data.
enum class LinkFault { InStopsPartWay, OutRefused, InStalls };

void TestRemote::runsThatFailAnswerWhatArrived_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("reply");
    const struct {
        const char *name;
        LinkFault fault;
    } faults[] = {{"IN stops part-way", LinkFault::InStopsPartWay},
                  {"OUT refused", LinkFault::OutRefused},
                  {"IN stalls", LinkFault::InStalls}};
    const struct {
        const char *run;
        const char *save;
        const char *reply;
    } commands[] = {
        {"RUNHISTOGRAMS", "SAVEHISTOGRAMS", "Error: Incomplete acquisition ("},
        {"RUNCOUNTERS", "SAVECOUNTERS", "Error: Incomplete intensity run ("},
        {"RUNPREVIEW", "SAVEPREVIEW", "Error: Incomplete frame"},
    };
    for (const auto &f : faults) {
        for (const auto &c : commands)
            QTest::addRow("%s, %s", f.name, c.run)
                << int(f.fault) << c.run << c.save << c.reply;
    }
}

void TestRemote::runsThatFailAnswerWhatArrived()
{
    QFETCH(int, fault);
    QFETCH(QString, run);
    QFETCH(QString, save);
    QFETCH(QString, reply);
    auto window = listening();
    ModalAnswerer answerer;   // a script's command must never open a box
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));

    sim::SimConfig &config = sim::board().config();
    switch (LinkFault(fault)) {
    case LinkFault::InStopsPartWay:
        config.inTimeoutAfterBytes = sim::board().inDelivered() + 4000;
        break;
    case LinkFault::OutRefused:
        config.outAcceptBytes = sim::board().outAcceptedBytes();
        break;
    case LinkFault::InStalls:
        config.stallIn = true;
        break;
    }
    CerrCapture cerr;
    const QString answer = QString::fromUtf8(client.ask((run + "\n").toUtf8()));
    QVERIFY2(answer.startsWith(reply) && answer.contains(" words arrived")
                 && answer.endsWith('\n') && answer.count('\n') == 1,
             qPrintable(answer));
    QCOMPARE(client.ask((save + " out.txt\n").toUtf8()).left(6), QByteArray("Error:"));
    QVERIFY(!QFile::exists(work->filePath("out.txt")));
    // The window shows it as well, and a refused write ends the traffic at
    // once: one "Blocked" at most, not one per block.
    QVERIFY(!widget<QPlainTextEdit>(*window, "USBlist")->toPlainText().isEmpty());
    size_t blocked = 0;
    for (size_t at = cerr.text().find("Blocked"); at != std::string::npos;
         at = cerr.text().find("Blocked", at + 1))
        ++blocked;
    QVERIFY2(blocked <= 1, cerr.text().c_str());
    QVERIFY(answerer.seen.isEmpty());
}

void TestRemote::previewWithoutADeviceIsRefused()
{
    sim::SimConfig config;
    config.devicePresent = false;
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);   // "Continue anyway?"
    auto window = listening(baseSettings(), config);
    QVERIFY(!widget<QPushButton>(*window, "startPreviewButton")->isEnabled());
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(client.ask("RUNPREVIEW\n"),
             QByteArray("Error: Preview not available: no device, or every pixel masked\n"));
    QCOMPARE(client.ask("SAVEPREVIEW p.txt\n"),
             QByteArray("Error: No complete preview frame to save: nothing written\n"));
    QVERIFY(!QFile::exists(work->filePath("p.txt")));
    QVERIFY(sim::board().trace().blocks().empty());
}

namespace {

const struct {
    const char *run;
    const char *save;
} remoteRuns[] = {
    {"RUNHISTOGRAMS", "SAVEHISTOGRAMS"},
    {"RUNCOUNTERS", "SAVECOUNTERS"},
    {"RUNPREVIEW", "SAVEPREVIEW"},
};

}  // namespace

void TestRemote::saveAfterAFailedRunWritesNothing_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("refusal");
    const char *const refusals[] = {
        "Error: No complete acquisition to save: nothing written\n",
        "Error: No complete intensity run to save: nothing written\n",
        "Error: No complete preview frame to save: nothing written\n",
    };
    for (size_t i = 0; i < std::size(remoteRuns); ++i)
        QTest::newRow(remoteRuns[i].run)
            << remoteRuns[i].run << remoteRuns[i].save << refusals[i];
}

// A run that completed is saved; the next one breaks off: its save command
// must not write the earlier run's data as if it were this one's.
void TestRemote::saveAfterAFailedRunWritesNothing()
{
    QFETCH(QString, run);
    QFETCH(QString, save);
    QFETCH(QString, refusal);
    auto window = listening();
    ModalAnswerer answerer;
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(client.ask((run + "\n").toUtf8()), QByteArray("DONE\n"));
    QCOMPARE(client.ask((save + " good.txt\n").toUtf8()), QByteArray("DONE\n"));
    QVERIFY(QFile::exists(work->filePath("good.txt")));

    sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 4000;
    QVERIFY(client.ask((run + "\n").toUtf8()).startsWith("Error: "));
    QCOMPARE(client.ask((save + " stale.txt\n").toUtf8()), refusal.toUtf8());
    QVERIFY(!QFile::exists(work->filePath("stale.txt")));
    QVERIFY(answerer.seen.isEmpty());
}

void TestRemote::lateAnswerFailsItsCommandAndIsDropped_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("lateMs");
    // The runs' reads wait 20 s: later than that, and later than the old
    // quarter-second drain after it, but within the quiet time the link
    // keeps after the failed read.
    for (const auto &r : remoteRuns) {
        for (int lateMs : {23000, 35000})
            QTest::addRow("%s, %d ms", r.run, lateMs) << QString(r.run) << lateMs;
    }
}

void TestRemote::lateAnswerFailsItsCommandAndIsDropped()
{
    QFETCH(QString, run);
    QFETCH(int, lateMs);
    auto window = listening();
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    sim::Board &board = sim::board();
    board.config().lateAnswerMs = lateMs;
    board.config().lateAnswerAt = board.answersQueued() + 1;
    CerrCapture cerr;
    QVERIFY(client.ask((run + "\n").toUtf8()).startsWith("Error: "));
    // The next command gets its own answer: the late one was dropped
    // before the next request, not read as that request's.
    QCOMPARE(client.ask((run + "\n").toUtf8()), QByteArray("DONE\n"));
    QVERIFY2(cerr.text().find("Dropped ") != std::string::npos, cerr.text().c_str());
    QCOMPARE(board.inAvailable(), size_t(0));
}

void TestRemote::missingDeviceIsNamedInTheReply_data()
{
    QTest::addColumn<bool>("absentAtStart");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("reply");
    const struct {
        const char *run;
        const char *reply;
    } runs[] = {
        {"RUNHISTOGRAMS", "Error: Incomplete acquisition (the device is missing): "},
        {"RUNCOUNTERS", "Error: Incomplete intensity run (the device is missing): "},
    };
    for (const auto &r : runs) {
        QTest::addRow("no camera, %s", r.run) << true << r.run << r.reply;
        QTest::addRow("unplugged, %s", r.run) << false << r.run << r.reply;
    }
    QTest::newRow("unplugged, RUNPREVIEW")
        << false << "RUNPREVIEW" << "Error: Incomplete frame (the device is missing): ";
}

// No camera, or one that went away, is reported as a missing device, not
// as a blocked link.
void TestRemote::missingDeviceIsNamedInTheReply()
{
    QFETCH(bool, absentAtStart);
    QFETCH(QString, run);
    QFETCH(QString, reply);
    sim::SimConfig config;
    config.devicePresent = !absentAtStart;
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);   // "Continue anyway?"
    auto window = listening(baseSettings(), config);
    if (!absentAtStart)
        sim::board().config().lostDevice = true;
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    const QByteArray answer = client.ask((run + "\n").toUtf8());
    QVERIFY2(answer.startsWith(reply.toUtf8()), answer.constData());
}

void TestRemote::listenFailsOnATakenPort()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    auto window = build(withKeys(baseSettings(), {{"Network/Port", other.serverPort()}}));
    QPushButton *listen = widget<QPushButton>(*window, "netListen");
    QPushButton *close = widget<QPushButton>(*window, "netClose");

    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    listen->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Listen failed"));
    QCOMPARE(answerer.seen[0].text, QString("Opening network socket to listen failed"));
    QCOMPARE(answerer.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(answerer.seen[0].informativeText, QString());
    QVERIFY(listen->isEnabled());
    QVERIFY(!close->isEnabled());
    QVERIFY(widget<QSpinBox>(*window, "netPort")->isEnabled());

    // An address setting that is not an address, or not one of this
    // computer, opens nothing; the box names the setting as the cause.
    for (const QString &address : {QString("camera-lab"), QString("192.0.2.7")}) {
        port = freePort();
        window = build(withKeys(baseSettings(), {{"Network/Port", port},
                                                  {"Network/Address", address}}));
        answerer.seen.clear();
        answerer.press(QMessageBox::Ok);
        widget<QPushButton>(*window, "netListen")->click();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Listen failed"));
        QCOMPARE(answerer.seen[0].text, QString("Opening network socket to listen failed"));
        QVERIFY2(answerer.seen[0].informativeText.contains("Network/Address \"" + address + "\""),
                 qPrintable(answerer.seen[0].informativeText));
        QVERIFY(widget<QPushButton>(*window, "netListen")->isEnabled());
        Client client;
        QVERIFY(!client.connectTo(QHostAddress::LocalHost, port));
    }
}

void TestRemote::listensOnLoopbackUnlessSetOtherwise()
{
    // Whether this machine has an IPv6 loopback to tell the two apart.
    const bool ipv6 = hasIpv6Loopback();
    {
        // No address in the settings: the IPv4 loopback only.
        auto window = listening();
        Client v4;
        QVERIFY(v4.connectTo(QHostAddress::LocalHost, port));
        QCOMPARE(v4.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
        if (ipv6) {
            Client v6;
            QVERIFY(!v6.connectTo(QHostAddress::LocalHostIPv6, port));
        }
    }
    QSettings written(work->filePath("settings.txt"), QSettings::IniFormat);
    QCOMPARE(written.value("Network/Address").toString(), QString("127.0.0.1"));

    // "any": every address, IPv4 and IPv6; the setting is kept.
    {
        auto window = listening(withKeys(baseSettings(), {{"Network/Address", "any"}}));
        Client v4;
        QVERIFY(v4.connectTo(QHostAddress::LocalHost, port));
        QCOMPARE(v4.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
        if (ipv6) {
            Client v6;
            QVERIFY(v6.connectTo(QHostAddress::LocalHostIPv6, port));
            QCOMPARE(v6.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
        }
    }
    QSettings again(work->filePath("settings.txt"), QSettings::IniFormat);
    QCOMPARE(again.value("Network/Address").toString(), QString("any"));

    // "localhost": the loopback address.
    {
        auto window = listening(withKeys(baseSettings(), {{"Network/Address", "localhost"}}));
        QVERIFY(!widget<QPushButton>(*window, "netListen")->isEnabled());
        Client v4;
        QVERIFY(v4.connectTo(QHostAddress::LocalHost, port));
        QCOMPARE(v4.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    }
}

void TestRemote::loadConfigNeverWidensTheListener()
{
    const bool ipv6 = hasIpv6Loopback();
    auto window = listening();
    QSpinBox *portBox = widget<QSpinBox>(*window, "netPort");
    const quint16 otherPort = freePort();
    QVERIFY(otherPort != port);
    writeSettingsFile(work->filePath("wide.ini"),
                      withKeys(baseSettings(), {{"Network/Address", "any"},
                                                {"Network/Port", otherPort},
                                                {"Preview/Frequency", 17}}));
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));

    // While listening: the file is read, but the box keeps the port in use.
    QCOMPARE(client.ask("LOADCONFIG wide.ini\n"), QByteArray("DONE\n"));
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), 17);
    QCOMPARE(portBox->value(), int(port));
    QVERIFY(!portBox->isEnabled());

    // Not listening: the port is taken, the address still not.
    widget<QPushButton>(*window, "netClose")->click();
    QVERIFY(portBox->isEnabled());
    QCOMPARE(client.ask("LOADCONFIG wide.ini\n"), QByteArray("DONE\n"));
    QCOMPARE(portBox->value(), int(otherPort));
    widget<QPushButton>(*window, "netListen")->click();
    Client v4;
    QVERIFY(v4.connectTo(QHostAddress::LocalHost, otherPort));
    if (ipv6) {
        Client v6;
        QVERIFY(!v6.connectTo(QHostAddress::LocalHostIPv6, otherPort));
    }
    window.reset();
    QSettings stored(work->filePath("settings.txt"), QSettings::IniFormat);
    QCOMPARE(stored.value("Network/Address").toString(), QString("127.0.0.1"));
    QCOMPARE(stored.value("Network/Port").toInt(), int(otherPort));

    // The user's "Load settings" does take the address.
    window = build(baseSettings());
    ModalAnswerer answerer;
    answerer.choose(work->filePath("wide.ini"));
    widget<QPushButton>(*window, "loadSettings")->click();
    QCOMPARE(answerer.seen.size(), 1);
    portBox = widget<QSpinBox>(*window, "netPort");
    QCOMPARE(portBox->value(), int(otherPort));
    widget<QPushButton>(*window, "netListen")->click();
    if (ipv6) {
        Client v6;
        QVERIFY(v6.connectTo(QHostAddress::LocalHostIPv6, otherPort));
    }
    window.reset();
    QSettings widened(work->filePath("settings.txt"), QSettings::IniFormat);
    QCOMPARE(widened.value("Network/Address").toString(), QString("any"));
}

QTEST_MAIN(TestRemote)

#include "test_remote.moc"
