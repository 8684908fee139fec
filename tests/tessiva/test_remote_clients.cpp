// Tessiva's remote control with several lines and clients: lines in one
// packet and over several, lines too long, several clients and clients that
// leave or never read, and commands waiting in a dialog.
#include <netinet/in.h>
#include <sys/socket.h>

#include "remotetest.h"

using namespace remotetest;

class TestRemoteClients : public RemoteWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

    void commandWaitingInADialogHoldsTheOthers();
    void linesWhileAQuestionWaitsRunInOrder();
    void everyLineOfAPacketIsAnswered();
    void lineTooLongRefusesTheClient();
    void clientsThatLeaveAreFreed();
    void halfClosedClientGetsEveryReply();
    void halfClosedClientWhoseRepliesDrainDuringAQuestionGetsItsReply();
    void clientThatNeverReadsIsHeldWithinBound();
    void windowTurnsBetweenPipelinedCommands();
    void linesOfAClientThatLeftAreDropped();
    void commandWaitsForTheUsersDialog();
    void twoClientsServed();
    void closeKeepsClientsAndRefusesNewOnes();
};

void TestRemoteClients::commandWaitingInADialogHoldsTheOthers()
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

void TestRemoteClients::linesWhileAQuestionWaitsRunInOrder()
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

void TestRemoteClients::everyLineOfAPacketIsAnswered()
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

void TestRemoteClients::lineTooLongRefusesTheClient()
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

void TestRemoteClients::clientsThatLeaveAreFreed()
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

void TestRemoteClients::halfClosedClientGetsEveryReply()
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

void TestRemoteClients::halfClosedClientWhoseRepliesDrainDuringAQuestionGetsItsReply()
{
    auto window = listening();
    // The client reads nothing at first, and the connection holds little
    // (its receive buffer is set before the connection is made, when it
    // still bounds what the window may send), so that the reply of its
    // first line still waits in the window when the second line opens a
    // question.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const int small = 4096;
    QVERIFY(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    Client client;
    QVERIFY(client.socket.setSocketDescriptor(fd));
    client.socket.setReadBufferSize(1);
    QVERIFY(waitLiveSockets(*window, 1));
    QTcpSocket *held = window->findChildren<QTcpSocket *>().value(0);
    held->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16384);

    writeSettingsFile(work->filePath("nostate.ini"), {{"Other/Key", 1}});
    const QByteArray line(60000, 'q');
    QByteArrayList got;
    bool connectedAfterDrain = false;
    OnFirstQuestion answer([&](QMessageBox *box) {
        // The backlog drains while the question is open.
        client.socket.setReadBufferSize(0);
        QVERIFY(runLoopUntil([&] {
            while (client.socket.canReadLine())
                got.append(client.socket.readLine());
            return !got.isEmpty() && held->bytesToWrite() == 0;
        }));
        // Turns enough for the window to see the client's end of data.
        int turns = 0;
        runLoopUntil([&] { return ++turns > 500; });
        connectedAfterDrain = client.socket.state() == QAbstractSocket::ConnectedState;
        box->button(QMessageBox::No)->click();
    });
    answer.start();
    client.socket.write(line + "\nLOADCONFIG nostate.ini\n");
    QVERIFY(client.socket.waitForBytesWritten(hangGuardMs));
    shutSending(client);

    QVERIFY(runLoopUntil([&] {
        while (client.socket.canReadLine())
            got.append(client.socket.readLine());
        return got.size() >= 2 || client.socket.state() == QAbstractSocket::UnconnectedState;
    }));
    while (client.socket.canReadLine())
        got.append(client.socket.readLine());
    QVERIFY(answer.asked);
    QVERIFY(connectedAfterDrain);
    QCOMPARE(got, (QByteArrayList{"Unknown request: " + line + '\n', "DONE\n"}));
}

void TestRemoteClients::clientThatNeverReadsIsHeldWithinBound()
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

void TestRemoteClients::windowTurnsBetweenPipelinedCommands()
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

void TestRemoteClients::linesOfAClientThatLeftAreDropped()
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

void TestRemoteClients::commandWaitsForTheUsersDialog()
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

void TestRemoteClients::twoClientsServed()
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

void TestRemoteClients::closeKeepsClientsAndRefusesNewOnes()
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

QTEST_MAIN(TestRemoteClients)

#include "test_remote_clients.moc"
