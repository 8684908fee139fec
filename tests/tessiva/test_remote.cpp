// Tessiva's TCP remote control on the simulated board, driven by real
// sockets on this machine: listening and closing, the replies, the commands'
// actions and files, lines in one packet and over several, lines too long,
// several clients and clients that leave, commands waiting in a dialog, a
// taken port, and the listener's address.
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

#include <sys/socket.h>

#include "modalanswerer.h"
#include "namedpipe.h"
#include "remotecommand.h"
#include "test_config_fixture.h"

using namespace configtest;

namespace {

// Waits for events at most this long for a network step; never reached
// when the window works.
constexpr int hangGuardMs = 10000;

// A port nobody listens on right now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port");
    return probe.serverPort();
}

struct Client {
    QTcpSocket socket;

    bool connectTo(const QHostAddress &address, quint16 port)
    {
        socket.connectToHost(address, port);
        return QTest::qWaitFor([&] {
            return socket.state() == QAbstractSocket::ConnectedState
                   || socket.state() == QAbstractSocket::UnconnectedState;
        }, hangGuardMs) && socket.state() == QAbstractSocket::ConnectedState;
    }
    // Sends raw bytes and returns the one reply line (empty when none came).
    QByteArray ask(const QByteArray &bytes)
    {
        socket.write(bytes);
        return reply();
    }
    QByteArray reply()
    {
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, hangGuardMs))
            return QByteArray();
        return socket.readLine();
    }
    QByteArrayList replies(int count)
    {
        QByteArrayList got;
        while (got.size() < count) {
            const QByteArray line = reply();
            if (line.isEmpty())
                break;
            got.append(line);
        }
        return got;
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([&] {
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, hangGuardMs);
    }
};

// The client sockets the window holds: each one's memory (its buffers) goes
// with it.
int liveSockets(MainWindow &window)
{
    return window.findChildren<QTcpSocket *>().size();
}

bool waitLiveSockets(MainWindow &window, int count)
{
    return QTest::qWaitFor([&] { return liveSockets(window) == count; }, hangGuardMs);
}

bool hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

size_t previewStarts()
{
    size_t n = 0;
    for (const Words &b : sim::board().trace().blocks(4))
        n += b.size() == 5 && b[0] == 0x04000004u && b[4] == 0x30000000u;
    return n;
}

QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Once started, acts on the first message box the window opens, and only on
// that one; asked tells whether one has opened.
class OnFirstQuestion {
public:
    explicit OnFirstQuestion(std::function<void(QMessageBox *)> act)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || asked)
                return;
            asked = true;
            act(box);
        });
    }
    void start() { timer.start(); }

    bool asked = false;

private:
    QTimer timer;
};

// Runs the event loop as the program's own loop runs it, without the
// pauses of QTest's waits between turns, until done() holds or the guard
// passes; whether done() holds.
bool runLoopUntil(const std::function<bool()> &done, int guardMs = 4 * hangGuardMs)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    guard.start(guardMs);
    if (!done())
        loop.exec();
    return done();
}

// Shuts the client's sending side, as netcat-style tools do after their
// input: the window sees the end of the client's data, and the client still
// reads.
void shutSending(Client &client)
{
    ::shutdown(int(client.socket.socketDescriptor()), SHUT_WR);
}

// Makes the client's close reset the connection instead of ending it in
// order, as a killed process or a dropped link would.
void resetOnClose(Client &client)
{
    const linger reset{1, 0};
    ::setsockopt(int(client.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                 sizeof reset);
}

}  // namespace

class TestRemote : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

    void listenAndReply();
    void commandsRunTheirActions();
    void savingCommandsWriteFiles();
    void loadConfigReadsTheFile();
    void loadConfigRestoresEveryMaskBit();
    void fileThatFailsAnswersError_data();
    void fileThatFailsAnswersError();
    void commandWaitingInADialogHoldsTheOthers();
    void linesWhileAQuestionWaitsRunInOrder();
    void everyLineOfAPacketIsAnswered();
    void lineTooLongRefusesTheClient();
    void clientsThatLeaveAreFreed();
    void halfClosedClientGetsEveryReply();
    void clientThatNeverReadsIsHeldWithinBound();
    void windowTurnsBetweenPipelinedCommands();
    void linesOfAClientThatLeftAreDropped();
    void commandWaitsForTheUsersDialog();
    void twoClientsServed();
    void closeKeepsClientsAndRefusesNewOnes();
    void listenFailsOnATakenPort();
    void listensOnLoopbackUnlessSetOtherwise();
    void loadConfigNeverWidensTheListener();
    void runsThatFailAnswerWhatArrived_data();
    void runsThatFailAnswerWhatArrived();
    void previewWithoutADeviceIsRefused();

private:
    // A window listening on a free port of the loopback address.
    std::unique_ptr<MainWindow> listening(Keys keys = baseSettings(),
                                          const sim::SimConfig &config = sim::SimConfig())
    {
        port = freePort();
        auto window = build(withKeys(keys, {{"Network/Port", port}}), config);
        widget<QPushButton>(*window, "netListen")->click();
        return window;
    }
    quint16 port = 0;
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
        for (const char *path : {"no/such/dir/f.txt", "adir", "/dev/full"})
            QTest::addRow("%s %s", c.command, path) << c.command << path << c.reason;
        QTest::addRow("%s fifo", c.command)
            << c.command << "fifo" << QString(c.reason) + "not a regular file";
    }
    QTest::newRow("LOADCONFIG fifo") << "LOADCONFIG" << "fifo"
                                     << "Error: Settings file cannot be read: \"%1\" is not a regular file";
    QTest::newRow("LOADCONFIG device") << "LOADCONFIG" << "/dev/zero"
                                       << "Error: Settings file cannot be read: \"%1\" is not a regular file";
    QTest::newRow("LOADCONFIG above 1 MiB")
        << "LOADCONFIG" << "big.ini" << "Error: Settings file too large: \"%1\" holds more than 1048576 bytes";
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
        QSKIP("no /dev/full on this machine");
    QVERIFY(QDir(work->path()).mkdir("adir"));
    if (path == "fifo" && !makeNamedPipe(work->filePath("fifo")))
        QSKIP("no named pipes here");
    if (path == "big.ini") {
        QFile big(work->filePath("big.ini"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("[Preview]\nFrequency=3\n");
        big.write(QByteArray(1024 * 1024, ';'));
    }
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

    // The same command with a good path is DONE again.
    const QString good = command == "LOADCONFIG" ? "in.ini" : "good.txt";
    QCOMPARE(client.ask((command + " " + good + "\n").toUtf8()), QByteArray("DONE\n"));
}

void TestRemote::commandWaitingInADialogHoldsTheOthers()
{
    auto window = listening();
    Client first, second;
    QVERIFY(first.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(second.connectTo(QHostAddress::LocalHost, port));

    // A settings file without saved state asks the reset question; while it
    // is open the second client's command arrives and must wait for the
    // first reply.
    writeSettingsFile(work->filePath("nostate.ini"), {{"Other/Key", 1}});
    qint64 firstWaiting = -1, secondWaiting = -1;
    OnFirstQuestion answer([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QString("Reset settings"));
        second.socket.write("RUNCOUNTERS\n");
        // Once the line has reached the window, its reply must not come yet.
        QTRY_COMPARE_WITH_TIMEOUT(window->remoteLinesWaiting(), 1, hangGuardMs);
        firstWaiting = first.socket.bytesAvailable();
        secondWaiting = second.socket.bytesAvailable();
        box->button(QMessageBox::No)->click();
    });
    answer.start();
    QCOMPARE(first.ask("LOADCONFIG nostate.ini\n"), QByteArray("DONE\n"));
    QVERIFY(answer.asked);
    QCOMPARE(firstWaiting, qint64(0));
    QCOMPARE(secondWaiting, qint64(0));
    QCOMPARE(second.reply(), QByteArray("DONE\n"));
    // The answer "No" left the settings as they were.
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), 5);
}

void TestRemote::linesWhileAQuestionWaitsRunInOrder()
{
    auto window = listening();
    Client first, second, leaving;
    QVERIFY(first.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(second.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(leaving.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(waitLiveSockets(*window, 3));
    // A frame to save for the SAVEPREVIEW lines below.
    QCOMPARE(first.ask("RUNPREVIEW\n"), QByteArray("DONE\n"));

    // While the reset question of a file without saved state waits: the asking client
    // sends more, another sends several lines in one packet and more than
    // the line limit in short lines, and a third sends a command and
    // leaves. Nothing is answered before the question.
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many += "wait " + QByteArray::number(i) + ' ' + QByteArray(500, 'w') + '\n';
    QVERIFY(many.size() > 1.5 * remoteLineLimit);
    qint64 waitingBeforeAnswer = -1;
    OnFirstQuestion answer([&](QMessageBox *box) {
        first.socket.write("after one\nRUNCOUNTERS\n");
        second.socket.write("SAVEPREVIEW kept.txt\nsecond\n" + many);
        leaving.socket.write("SAVEPREVIEW left.txt\n");
        leaving.socket.disconnectFromHost();
        // Once the lines have reached the window, no reply may come yet
        // (the second client's batch fills its socket's buffer).
        QTRY_VERIFY_WITH_TIMEOUT(window->remoteLinesWaiting() >= 4
                                     && window->largestRemoteHolding() >= remoteLineLimit / 2,
                                 hangGuardMs);
        waitingBeforeAnswer = first.socket.bytesAvailable() + second.socket.bytesAvailable();
        box->button(QMessageBox::No)->click();
    });
    writeSettingsFile(work->filePath("nostate.ini"), {{"Other/Key", 1}});
    answer.start();
    first.socket.write("LOADCONFIG nostate.ini\n");
    QCOMPARE(first.replies(3), (QByteArrayList{"DONE\n", "Unknown request: after one\n",
                                               "DONE\n"}));
    QVERIFY(answer.asked);
    QCOMPARE(waitingBeforeAnswer, qint64(0));
    QByteArrayList expected{"DONE\n", "Unknown request: second\n"};
    for (const QByteArray &line : many.split('\n')) {
        if (!line.isEmpty())
            expected.append("Unknown request: " + line + '\n');
    }
    QCOMPARE(second.replies(expected.size()), expected);
    // The client that left still had its line run, and was freed once the
    // command that held the queue had replied.
    QVERIFY(QFile::exists(work->filePath("kept.txt")));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(work->filePath("left.txt")); },
                            hangGuardMs));
    QVERIFY(waitLiveSockets(*window, 2));
}

void TestRemote::everyLineOfAPacketIsAnswered()
{
    auto window = listening();
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));

    // Several lines in one packet: one reply each, in order; the
    // unfinished end waits for the rest of its line.
    client.socket.write("RUNCOUNTERS\nhello\n\n  RUNCOUNTERS \r\nlast");
    QCOMPARE(client.replies(4), (QByteArrayList{"DONE\n", "Unknown request: hello\n",
                                                "Unknown request: \n", "DONE\n"}));
    QCOMPARE(client.ask(" part\n"), QByteArray("Unknown request: last part\n"));

    // A line split over packets, with whole lines on both sides.
    client.socket.write("a\nRUNCOU");
    QCOMPARE(client.reply(), QByteArray("Unknown request: a\n"));
    client.socket.write("NTERS\nb\n");
    QCOMPARE(client.replies(2), (QByteArrayList{"DONE\n", "Unknown request: b\n"}));

    // More short lines at once than one line may hold: all answered.
    QByteArray many;
    QByteArrayList expected;
    for (int i = 0; i < 300; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + ' ' + QByteArray(600, 'm');
        many += line + '\n';
        expected.append("Unknown request: " + line + '\n');
    }
    client.socket.write(many);
    QCOMPARE(client.replies(expected.size()), expected);
}

void TestRemote::lineTooLongRefusesTheClient()
{
    auto window = listening();
    Client other, atLimit, tooLong, flood;
    for (Client *c : {&other, &atLimit, &tooLong, &flood})
        QVERIFY(c->connectTo(QHostAddress::LocalHost, port));
    QVERIFY(waitLiveSockets(*window, 4));

    // A line of the limit, its line feed included, is still a line.
    const QByteArray longest(int(remoteLineLimit) - 1, 'x');
    QCOMPARE(atLimit.ask(longest + '\n'), "Unknown request: " + longest + '\n');

    // One byte more, in pieces: one reply, then the client is disconnected
    // and its socket freed; the others are still served.
    const QByteArray over(int(remoteLineLimit), 'y');
    tooLong.socket.write(over.left(1000));
    QCOMPARE(other.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    tooLong.socket.write(over.mid(1000));
    QCOMPARE(tooLong.reply(), QByteArray("Error: line too long\n"));
    QVERIFY(tooLong.waitClosed());
    QCOMPARE(tooLong.socket.bytesAvailable(), qint64(0));
    QVERIFY(waitLiveSockets(*window, 3));

    // A client that keeps sending without a line feed is cut off as well.
    flood.socket.write(QByteArray(4 << 20, 'z'));
    QVERIFY(flood.waitClosed());
    QVERIFY(waitLiveSockets(*window, 2));
    QCOMPARE(other.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    QCOMPARE(atLimit.ask("again\n"), QByteArray("Unknown request: again\n"));
}

void TestRemote::clientsThatLeaveAreFreed()
{
    auto window = listening();
    QCOMPARE(liveSockets(*window), 0);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(QHostAddress::LocalHost, port));
        }
        QVERIFY(waitLiveSockets(*window, 20));
        // Each leaves something behind: an answered line, an unfinished
        // one, or most of a line's worth of bytes.
        for (size_t i = 0; i < clients.size(); ++i) {
            Client &c = *clients[i];
            switch (i % 3) {
            case 0:
                QCOMPARE(c.ask("hello\n"), QByteArray("Unknown request: hello\n"));
                break;
            case 1:
                c.socket.write("RUNCOU");
                break;
            default:
                c.socket.write(QByteArray(int(remoteLineLimit) - 10, 'p'));
                break;
            }
            c.socket.flush();
        }
        clients.clear();
        QVERIFY(waitLiveSockets(*window, 0));
    }
    Client last;
    QVERIFY(last.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(last.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
}

void TestRemote::halfClosedClientGetsEveryReply()
{
    auto window = listening();
    const struct {
        const char *name;
        int count;       // lines sent before the client shuts its side
        int length;      // bytes of each, line feed included
    } cases[] = {
        {"a few commands", 0, 0},
        {"more lines than the socket's buffer holds", 300, 600},
    };
    for (const auto &c : cases) {
        Client client;
        QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
        QByteArray sent = "RUNCOUNTERS\nhello\nRUNPREVIEW\n";
        QByteArrayList expected{"DONE\n", "Unknown request: hello\n", "DONE\n"};
        for (int i = 0; i < c.count; ++i) {
            QByteArray line = "line " + QByteArray::number(i) + ' ';
            line += QByteArray(c.length - 1 - line.size(), 'h');
            sent += line + '\n';
            expected.append("Unknown request: " + line + '\n');
        }
        sent += "SAVEPREVIEW half.txt\n";
        expected.append("DONE\n");
        client.socket.write(sent);
        QVERIFY(client.socket.waitForBytesWritten(hangGuardMs));
        shutSending(client);
        QCOMPARE(client.replies(expected.size()), expected);
        QVERIFY2(QFile::exists(work->filePath("half.txt")), c.name);
        QFile::remove(work->filePath("half.txt"));
        // Then the window ends the connection and frees the socket.
        QVERIFY(client.waitClosed());
        QVERIFY(waitLiveSockets(*window, 0));
    }
}

void TestRemote::clientThatNeverReadsIsHeldWithinBound()
{
    auto window = listening();
    Client greedy, other;
    QVERIFY(greedy.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(other.connectTo(QHostAddress::LocalHost, port));
    // The client takes nothing from the network: the window's replies (each
    // the echo of a long line) fill the connection and then its socket.
    greedy.socket.setReadBufferSize(1);
    greedy.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    greedy.socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16384);
    const QByteArray line(60000, 'g');
    QByteArray sent;
    // The window's end buffers little in the network as well, so that its
    // own buffers are what fills.
    QVERIFY(waitLiveSockets(*window, 2));
    for (QTcpSocket *socket : window->findChildren<QTcpSocket *>())
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16384);
    const int count = 12;   // 720 kB, far beyond what the connection buffers
    for (int i = 0; i < count; ++i)
        sent += line + '\n';
    greedy.socket.write(sent);

    // The most the window holds for the client, sampled at every turn of
    // its event loop while the client sends.
    qint64 most = 0;
    int samples = 0;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        most = std::max(most, window->largestRemoteHolding());
        ++samples;
    });
    sampler.start();
    // The client's sending stops: the window no longer reads it.
    qint64 unsent = -1;
    QVERIFY(runLoopUntil([&] {
        const qint64 now = greedy.socket.bytesToWrite();
        const bool stalled = now > 0 && now == unsent && samples > 2000;
        if (now != unsent)
            samples = 0;
        unsent = now;
        return stalled;
    }));
    QVERIFY2(most <= 3 * remoteLineLimit, qPrintable(QString::number(most)));
    QVERIFY(most > remoteLineLimit / 2);
    // The others are served meanwhile.
    QCOMPARE(other.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));

    // Once the client reads, it gets every reply, in order.
    greedy.socket.setReadBufferSize(0);
    QByteArrayList got;
    QVERIFY(runLoopUntil([&] {
        while (greedy.socket.canReadLine())
            got.append(greedy.socket.readLine());
        most = std::max(most, window->largestRemoteHolding());
        return got.size() >= count;
    }));
    QCOMPARE(got.size(), count);
    for (const QByteArray &reply : got)
        QCOMPARE(reply, "Unknown request: " + line + '\n');
    QVERIFY2(most <= 3 * remoteLineLimit, qPrintable(QString::number(most)));
}

void TestRemote::windowTurnsBetweenPipelinedCommands()
{
    auto window = listening();
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    const int count = 1000;
    QByteArray sent;
    QByteArrayList expected;
    for (int i = 0; i < count; ++i) {
        sent += "ping " + QByteArray::number(i) + '\n';
        expected.append("Unknown request: ping " + QByteArray::number(i) + '\n');
    }
    // The event loop's turns while the commands run: one command a turn
    // leaves the window's timers, input and repaints a turn between each two.
    int turns = 0;
    QTimer counter;
    counter.setInterval(0);
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
    counter.start();
    client.socket.write(sent);
    QByteArrayList got;
    int turnsAtFirstReply = -1;
    QVERIFY(runLoopUntil([&] {
        while (client.socket.canReadLine()) {
            if (got.isEmpty())
                turnsAtFirstReply = turns;
            got.append(client.socket.readLine());
        }
        return got.size() >= count;
    }));
    QCOMPARE(got, expected);
    QVERIFY2(turns - turnsAtFirstReply >= count / 2, qPrintable(QString::number(turns)));
}

void TestRemote::linesOfAClientThatLeftAreDropped()
{
    auto window = listening();
    Client asking, leaving;
    QVERIFY(asking.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(leaving.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(waitLiveSockets(*window, 2));

    // While the reset question holds the queue, a client sends many lines,
    // a save last, and goes away. Nobody waits for them: they do not run
    // once the question is answered (the one that finds the client gone
    // aside), and the window is free at once.
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "SAVEPREVIEW gone" + QByteArray::number(i) + ".txt\n";
    OnFirstQuestion answer([&](QMessageBox *box) {
        leaving.socket.write(lines);
        QVERIFY(leaving.socket.waitForBytesWritten(hangGuardMs));
        QTRY_VERIFY_WITH_TIMEOUT(window->remoteLinesWaiting() >= 200, hangGuardMs);
        resetOnClose(leaving);
        leaving.socket.abort();
        box->button(QMessageBox::No)->click();
    });
    writeSettingsFile(work->filePath("nostate.ini"), {{"Other/Key", 1}});
    answer.start();
    QCOMPARE(asking.ask("LOADCONFIG nostate.ini\n"), QByteArray("DONE\n"));
    QVERIFY(answer.asked);
    QVERIFY(waitLiveSockets(*window, 1));
    QTRY_COMPARE_WITH_TIMEOUT(window->remoteLinesWaiting(), 0, hangGuardMs);
    QCOMPARE(asking.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    int saved = 0;
    for (int i = 0; i < 200; ++i)
        saved += QFile::exists(work->filePath("gone" + QString::number(i) + ".txt"));
    QVERIFY2(saved <= 1, qPrintable(QString::number(saved)));
    QVERIFY(!QFile::exists(work->filePath("gone199.txt")));
}

void TestRemote::commandWaitsForTheUsersDialog()
{
    auto window = listening();
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(client.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));

    // The user's "Reset settings" question is open when a command arrives:
    // the command waits until the user has answered, and then runs.
    qint64 repliesWhileOpen = -1;
    OnFirstQuestion answer([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QString("Reset settings"));
        client.socket.write("RUNCOUNTERS\n");
        QTRY_COMPARE_WITH_TIMEOUT(window->remoteLinesWaiting(), 1, hangGuardMs);
        // The window looks again every few turns while the box is open.
        int turns = 0;
        QTimer counter;
        counter.setInterval(1);
        QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
        counter.start();
        QTRY_VERIFY_WITH_TIMEOUT(turns >= 200, hangGuardMs);
        repliesWhileOpen = client.socket.bytesAvailable();
        QCOMPARE(window->remoteLinesWaiting(), 1);
        box->button(QMessageBox::No)->click();
    });
    answer.start();
    widget<QPushButton>(*window, "resetSettings")->click();
    QVERIFY(answer.asked);
    QCOMPARE(repliesWhileOpen, qint64(0));
    QCOMPARE(client.reply(), QByteArray("DONE\n"));
}

void TestRemote::twoClientsServed()
{
    auto window = listening();
    Client a, b;
    QVERIFY(a.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(b.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(a.ask("from a\n"), QByteArray("Unknown request: from a\n"));
    QCOMPARE(b.ask("from b\n"), QByteArray("Unknown request: from b\n"));
    QCOMPARE(a.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    QCOMPARE(b.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));

    // Both at once: each gets its own reply.
    a.socket.write("again a\n");
    b.socket.write("again b\n");
    QCOMPARE(b.reply(), QByteArray("Unknown request: again b\n"));
    QCOMPARE(a.reply(), QByteArray("Unknown request: again a\n"));

    // A line in pieces is taken once it is complete.
    a.socket.write("RUNCOU");
    QTRY_COMPARE_WITH_TIMEOUT(window->largestRemoteHolding(), qint64(6), hangGuardMs);
    QCOMPARE(window->remoteLinesWaiting(), 0);
    QCOMPARE(a.socket.bytesAvailable(), qint64(0));
    QCOMPARE(a.ask("NTERS\n"), QByteArray("DONE\n"));
}

void TestRemote::closeKeepsClientsAndRefusesNewOnes()
{
    auto window = listening();
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
    QPushButton *listen = widget<QPushButton>(*window, "netListen");
    QPushButton *close = widget<QPushButton>(*window, "netClose");
    close->click();
    QVERIFY(listen->isEnabled());
    QVERIFY(!close->isEnabled());

    QCOMPARE(client.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    Client late;
    QVERIFY(!late.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(late.socket.error(), QAbstractSocket::ConnectionRefusedError);

    // Listening again serves new clients.
    listen->click();
    QVERIFY(!listen->isEnabled());
    Client again;
    QVERIFY(again.connectTo(QHostAddress::LocalHost, port));
    QCOMPARE(again.ask("RUNCOUNTERS\n"), QByteArray("DONE\n"));
    QCOMPARE(client.ask("x\n"), QByteArray("Unknown request: x\n"));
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

#include "test_remote.moc"
