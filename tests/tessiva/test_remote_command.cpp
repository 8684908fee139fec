// The remote-control protocol without a socket: received bytes to lines
// within the line limit, a line to its command and path, the reply, and the
// listener's address.
#include <QTest>

#include "remotecommand.h"

Q_DECLARE_METATYPE(RemoteAction)
Q_DECLARE_METATYPE(QHostAddress)

class TestRemoteCommand : public QObject {
    Q_OBJECT

private slots:
    void splitting_data();
    void splitting();
    void roomFollowsQueuedLines();
    void lineText_data();
    void lineText();
    void commands_data();
    void commands();
    void replies();
    void listenAddress_data();
    void listenAddress();
};

// Chunks as they arrive, each taken whole: the lines they complete, what
// stays unfinished, and whether the client passed the line limit.
void TestRemoteCommand::splitting_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("partial");
    QTest::addColumn<bool>("tooLong");
    const QByteArray atLimit = QByteArray(int(remoteLineLimit) - 1, 'a') + '\n';
    const QByteArray overLimit = QByteArray(int(remoteLineLimit), 'a');
    QTest::newRow("several lines in one chunk")
        << QByteArrayList{"RUNPREVIEW\nRUNCOUNTERS\r\n\nx"}
        << QByteArrayList{"RUNPREVIEW\n", "RUNCOUNTERS\r\n", "\n"} << QByteArray("x") << false;
    QTest::newRow("a line over three chunks")
        << QByteArrayList{"RUN", "COUN", "TERS\nSAVE"}
        << QByteArrayList{"RUNCOUNTERS\n"} << QByteArray("SAVE") << false;
    QTest::newRow("line feed alone completes the line")
        << QByteArrayList{"RUNPREVIEW", "\n"} << QByteArrayList{"RUNPREVIEW\n"} << QByteArray()
        << false;
    QTest::newRow("NUL bytes are kept for the text step")
        << QByteArrayList{QByteArray("A\0B\n", 4)} << QByteArrayList{QByteArray("A\0B\n", 4)}
        << QByteArray() << false;
    QTest::newRow("a line of the limit, line feed included")
        << QByteArrayList{atLimit.left(1000), atLimit.mid(1000)} << QByteArrayList{atLimit}
        << QByteArray() << false;
    QTest::newRow("one byte more without line feed")
        << QByteArrayList{overLimit.left(7), overLimit.mid(7)} << QByteArrayList{} << QByteArray()
        << true;
    QTest::newRow("nothing taken after a line too long")
        << QByteArrayList{overLimit, "RUNPREVIEW\n"} << QByteArrayList{} << QByteArray() << true;
    QTest::newRow("lines before the long one are kept")
        << QByteArrayList{"RUNPREVIEW\n" + overLimit + "\n"} << QByteArrayList{"RUNPREVIEW\n"}
        << QByteArray() << true;
}

void TestRemoteCommand::splitting()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, partial);
    QFETCH(bool, tooLong);
    RemoteClientBuffer client;
    QByteArrayList got;
    for (const QByteArray &chunk : chunks) {
        for (const QByteArray &line : takeRemoteLines(client, chunk))
            got.append(line);
    }
    QCOMPARE(got, lines);
    QCOMPARE(client.partial, partial);
    QCOMPARE(client.tooLong, tooLong);
    qint64 queued = 0;
    for (const QByteArray &line : lines)
        queued += line.size();
    QCOMPARE(client.queuedBytes, queued);
    if (tooLong)
        QCOMPARE(remoteRoom(client), qint64(0));
}

void TestRemoteCommand::roomFollowsQueuedLines()
{
    // What a client may still send is the limit less what is held for it,
    // unfinished or queued; handling its lines gives the room back.
    RemoteClientBuffer client;
    QCOMPARE(remoteRoom(client), remoteLineLimit);
    const std::vector<QByteArray> lines = takeRemoteLines(client, "RUNPREVIEW\nSAVE");
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(remoteRoom(client), remoteLineLimit - 15);

    // Queued lines fill the room: the unfinished line waits, not refused.
    const QByteArray rest(int(remoteRoom(client)), 'p');
    QVERIFY(takeRemoteLines(client, rest).empty());
    QCOMPARE(remoteRoom(client), qint64(0));
    QVERIFY(!client.tooLong);
    remoteLineHandled(client, lines[0]);
    QCOMPARE(remoteRoom(client), qint64(11));
    QCOMPARE(takeRemoteLines(client, "\n").size(), size_t(1));
    QCOMPARE(client.partial, QByteArray());
}

void TestRemoteCommand::lineText_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text");
    QTest::newRow("CR LF") << QByteArray("RUNPREVIEW\r\n") << "RUNPREVIEW";
    QTest::newRow("blanks around") << QByteArray("  \tRUNPREVIEW  \n") << "RUNPREVIEW";
    QTest::newRow("empty line") << QByteArray("\n") << "";
    QTest::newRow("inner blanks kept") << QByteArray("SAVEPREVIEW  a b.txt \n")
                                       << "SAVEPREVIEW  a b.txt";
    QTest::newRow("cut at NUL") << QByteArray("RUNPREVIEW\0junk\n", 16) << "RUNPREVIEW";
    QTest::newRow("NUL first") << QByteArray("\0RUNPREVIEW\n", 12) << "";
    QTest::newRow("path cut at NUL, blanks before it trimmed")
        << QByteArray("SAVEPREVIEW a.txt \0b.txt\n", 25) << "SAVEPREVIEW a.txt";
    QTest::newRow("NUL inside a UTF-8 character")
        << QByteArray("LOADCONFIG caf\xc3\0\xa9.ini\n", 22)
        << QString::fromUtf8("LOADCONFIG caf\xef\xbf\xbd");
    QTest::newRow("UTF-8") << QByteArray("LOADCONFIG caf\xc3\xa9.ini\n")
                           << QString::fromUtf8("LOADCONFIG caf\xc3\xa9.ini");
}

void TestRemoteCommand::lineText()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    QCOMPARE(remoteLineText(raw), text);
}

void TestRemoteCommand::commands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<RemoteAction>("action");
    QTest::addColumn<QString>("path");
    using A = RemoteAction;
    QTest::newRow("run preview") << "RUNPREVIEW" << A::RunPreview << "";
    QTest::newRow("run preview, more letters") << "RUNPREVIEWS" << A::RunPreview << "";
    QTest::newRow("save preview") << "SAVEPREVIEW /tmp/h.txt" << A::SavePreview << "/tmp/h.txt";
    QTest::newRow("save preview, path right after") << "SAVEPREVIEW/tmp/h.txt" << A::SavePreview
                                                    << "/tmp/h.txt";
    QTest::newRow("save preview, no path") << "SAVEPREVIEW" << A::SavePreview << "";
    QTest::newRow("save preview, blanks") << "SAVEPREVIEW   rel/h.txt  " << A::SavePreview
                                          << "rel/h.txt";
    QTest::newRow("run counters") << "RUNCOUNTERS" << A::RunCounters << "";
    QTest::newRow("save counters") << "SAVECOUNTERS c.dat" << A::SaveCounters << "c.dat";
    QTest::newRow("run histograms") << "RUNHISTOGRAMS" << A::RunHistograms << "";
    QTest::newRow("save histograms") << "SAVEHISTOGRAMS a.dat" << A::SaveHistograms << "a.dat";
    QTest::newRow("load config") << "LOADCONFIG s.ini" << A::LoadConfig << "s.ini";
    QTest::newRow("load config, path right after") << "LOADCONFIGs.ini" << A::LoadConfig
                                                   << "s.ini";
    QTest::newRow("lower case") << "runpreview" << A::Unknown << "";
    QTest::newRow("mixed case") << "SavePreview x" << A::Unknown << "";
    QTest::newRow("empty") << "" << A::Unknown << "";
    QTest::newRow("keyword not at the start") << "X RUNPREVIEW" << A::Unknown << "";
    QTest::newRow("keyword cut short") << "RUNPREVIE" << A::Unknown << "";
}

void TestRemoteCommand::commands()
{
    QFETCH(QString, line);
    QFETCH(RemoteAction, action);
    QFETCH(QString, path);
    const RemoteCommand command = parseRemoteCommand(line);
    QCOMPARE(command.action, action);
    QCOMPARE(command.path, path);
}

void TestRemoteCommand::replies()
{
    QCOMPARE(remoteReply(parseRemoteCommand("RUNCOUNTERS"), "RUNCOUNTERS"), QByteArray("DONE\n"));
    QCOMPARE(remoteReply(parseRemoteCommand("SAVEPREVIEW"), "SAVEPREVIEW"), QByteArray("DONE\n"));
    // A file that was not written or read turns DONE into one Error line.
    QCOMPARE(remoteReply(parseRemoteCommand("SAVEPREVIEW x"), "SAVEPREVIEW x",
                         "Could not write \"x\": Permission denied"),
             QByteArray("Error: Could not write \"x\": Permission denied\n"));
    QCOMPARE(remoteReply(parseRemoteCommand("LOADCONFIG x"), "LOADCONFIG x", QString()),
             QByteArray("DONE\n"));
    QCOMPARE(remoteReply(parseRemoteCommand("runpreview"), "runpreview"),
             QByteArray("Unknown request: runpreview\n"));
    QCOMPARE(remoteReply(parseRemoteCommand(""), ""), QByteArray("Unknown request: \n"));
    const QString accented = QString::fromUtf8("caf\xc3\xa9");
    QCOMPARE(remoteReply(parseRemoteCommand(accented), accented),
             QByteArray("Unknown request: caf\xc3\xa9\n"));
    QCOMPARE(remoteTooLongReply(), QByteArray("Error: line too long\n"));
}

void TestRemoteCommand::listenAddress_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("listens");
    QTest::addColumn<QHostAddress>("address");
    QTest::newRow("default") << QString(defaultRemoteAddress) << true
                             << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("empty: loopback") << "" << true << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("localhost") << "localhost" << true << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("LocalHost") << " LocalHost " << true << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("any") << "any" << true << QHostAddress(QHostAddress::Any);
    QTest::newRow("ANY") << "ANY" << true << QHostAddress(QHostAddress::Any);
    QTest::newRow("IPv4 any") << "0.0.0.0" << true << QHostAddress(QHostAddress::Any);
    QTest::newRow("IPv6 any") << "::" << true << QHostAddress(QHostAddress::Any);
    QTest::newRow("IPv6 loopback") << "::1" << true << QHostAddress(QHostAddress::LocalHostIPv6);
    QTest::newRow("one interface") << " 192.0.2.7 " << true << QHostAddress("192.0.2.7");
    QTest::newRow("not an address") << "camera-lab" << false << QHostAddress();
    QTest::newRow("typing error") << "127.0.0.256" << false << QHostAddress();
}

void TestRemoteCommand::listenAddress()
{
    QFETCH(QString, setting);
    QFETCH(bool, listens);
    QFETCH(QHostAddress, address);
    const std::optional<QHostAddress> got = remoteListenAddress(setting);
    QCOMPARE(got.has_value(), listens);
    if (listens)
        QCOMPARE(*got, address);
}

QTEST_APPLESS_MAIN(TestRemoteCommand)
#include "test_remote_command.moc"
