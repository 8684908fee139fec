// Tessiva's TCP remote control on the simulated board, driven by real
// sockets on this machine: listening and closing, the replies, the commands'
// actions and files, several clients, a command waiting in a dialog, a taken
// port, and the listener's address.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include "modalanswerer.h"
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
};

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

}  // namespace

class TestRemote : public WindowTest {
    Q_OBJECT

private slots:
    void init() { enterWorkDirectory(); }
    void cleanup() { leaveWorkDirectory(); }

    void listenAndReply();
    void commandsRunTheirActions();
    void savingCommandsWriteFiles();
    void loadConfigReadsTheFile();
    void fileThatFailsAnswersError_data();
    void fileThatFailsAnswersError();
    void commandWaitingInADialogHoldsTheOthers();
    void twoClientsServed();
    void closeKeepsClientsAndRefusesNewOnes();
    void listenFailsOnATakenPort();
    void listensOnLoopbackUnlessSetOtherwise();

private:
    // A window listening on a free port of the loopback address.
    std::unique_ptr<MainWindow> listening(Keys keys = baseSettings())
    {
        port = freePort();
        auto window = build(withKeys(keys, {{"Network/Port", port}}));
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

    widget<QSpinBox>(*window, "netPort")->setValue(port);
    listen->click();
    QVERIFY(!listen->isEnabled());
    QVERIFY(close->isEnabled());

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

void TestRemote::fileThatFailsAnswersError_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");   // the reply's start; %1 is the path
    // "adir" is a directory of the working directory; /dev/full takes the
    // file open and refuses its bytes, as a full disk does.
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
    }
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
    auto window = listening();
    ModalAnswerer answerer;   // a script's command must never open a box
    Client client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, port));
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
    bool asked = false;
    qint64 firstWaiting = -1, secondWaiting = -1;
    QTimer answer;
    answer.setInterval(5);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || asked)
            return;
        asked = true;
        QCOMPARE(box->windowTitle(), QString("Reset settings"));
        second.socket.write("RUNCOUNTERS\n");
        // Let the line reach the window; its reply must not come yet.
        QTest::qWait(300);
        firstWaiting = first.socket.bytesAvailable();
        secondWaiting = second.socket.bytesAvailable();
        box->button(QMessageBox::No)->click();
    });
    answer.start();
    QCOMPARE(first.ask("LOADCONFIG nostate.ini\n"), QByteArray("DONE\n"));
    QVERIFY(asked);
    QCOMPARE(firstWaiting, qint64(0));
    QCOMPARE(secondWaiting, qint64(0));
    QCOMPARE(second.reply(), QByteArray("DONE\n"));
    // The answer "No" left the settings as they were.
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), 5);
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
    QTest::qWait(50);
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
    QVERIFY(listen->isEnabled());
    QVERIFY(!close->isEnabled());

    // An address setting that is not an address opens nothing.
    port = freePort();
    window = build(withKeys(baseSettings(), {{"Network/Port", port},
                                              {"Network/Address", "camera-lab"}}));
    answerer.press(QMessageBox::Ok);
    widget<QPushButton>(*window, "netListen")->click();
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].title, QString("Listen failed"));
    QVERIFY(widget<QPushButton>(*window, "netListen")->isEnabled());
    Client client;
    QVERIFY(!client.connectTo(QHostAddress::LocalHost, port));
}

void TestRemote::listensOnLoopbackUnlessSetOtherwise()
{
    // Whether this machine has an IPv6 loopback to tell the two apart.
    const bool ipv6 = [] {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHostIPv6, 0);
    }();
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
}

QTEST_MAIN(TestRemote)
#include "test_remote.moc"
