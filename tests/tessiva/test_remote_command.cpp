// The remote-control protocol without a socket: received bytes to lines
// within the line limit, a line to its command and path, the reply, and the
// listener's address.
#include <QTest>

#include "remotecommand.h"

// Registering RemoteAction and QHostAddress as metatypes lets QTest data columns and QFETCH carry
// them.
Q_DECLARE_METATYPE(RemoteAction)
Q_DECLARE_METATYPE(QHostAddress)

class TestRemoteCommand : public QObject {
    Q_OBJECT

private slots:
    void splitting_data();
    void splitting();
    void answeredLinesLeaveTheBuffer();
    void tooManyLinesRefuseTheClient();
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
    // atLimit is remoteLineLimit - 1 letters plus the line feed, exactly remoteLineLimit bytes,
    // the longest line accepted. overLimit is remoteLineLimit letters with no line feed yet, so no
    // line can end inside it.
    const QByteArray atLimit = QByteArray(int(remoteLineLimit) - 1, 'a') + '\n';
    const QByteArray overLimit = QByteArray(int(remoteLineLimit), 'a');
    // The carriage return stays in the taken line, because stripping it is remoteLineText's job. A
    // bare line feed counts as an empty line, and the trailing "x" is left as the unfinished part.
    QTest::newRow("several lines in one chunk")
        << QByteArrayList{"RUNPREVIEW\nRUNCOUNTERS\r\n\nx"}
        << QByteArrayList{"RUNPREVIEW\n", "RUNCOUNTERS\r\n", "\n"} << QByteArray("x") << false;
    // The keyword is cut in the middle, so scanning must resume over bytes that an earlier arrival
    // already searched. Only the completed line is queued.
    QTest::newRow("a line over three chunks")
        << QByteArrayList{"RUN", "COUN", "TERS\nSAVE"}
        << QByteArrayList{"RUNCOUNTERS\n"} << QByteArray("SAVE") << false;
    QTest::newRow("line feed alone completes the line")
        << QByteArrayList{"RUNPREVIEW", "\n"} << QByteArrayList{"RUNPREVIEW\n"} << QByteArray()
        << false;
    QTest::newRow("NUL bytes are kept for the text step")
        << QByteArrayList{QByteArray("A\0B\n", 4)} << QByteArrayList{QByteArray("A\0B\n", 4)}
        << QByteArray() << false;
    // The line is split at byte 1000 to show that the limit applies to the whole line across
    // arrivals, not to each chunk.
    QTest::newRow("a line of the limit, line feed included")
        << QByteArrayList{atLimit.left(1000), atLimit.mid(1000)} << QByteArrayList{atLimit}
        << QByteArray() << false;
    // Refusal comes once the unfinished part reaches the limit, without waiting for a line feed
    // that may never arrive.
    QTest::newRow("one byte more without line feed")
        << QByteArrayList{overLimit.left(7), overLimit.mid(7)} << QByteArrayList{} << QByteArray()
        << true;
    // After refusal, a complete line arriving later is not queued either.
    QTest::newRow("nothing taken after a line too long")
        << QByteArrayList{overLimit, "RUNPREVIEW\n"} << QByteArrayList{} << QByteArray() << true;
    // The first line is already complete before the long one, so it is kept; the refusal then
    // stops everything after it.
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
    // The chunks gather in the socket's buffer as they arrive; each arrival
    // is searched, then the queued lines are taken in turn.
    RemoteClientBuffer client;
    // unread gathers every chunk and is never trimmed here, so the offsets that scanRemoteLines
    // and takeRemoteLine keep in client count from its first byte.
    QByteArray unread;
    int queued = 0;
    QByteArray refusal;
    for (const QByteArray &chunk : chunks) {
        unread += chunk;
        // Each arrival rescans the whole buffer. The test relies on the client's own progress, so
        // a line already counted is not counted again.
        const RemoteScan scan = scanRemoteLines(client, unread);
        queued += scan.lines;
        // The last non-empty refusal is kept, so a later quiet scan cannot hide an earlier
        // refusal.
        if (!scan.refusal.isEmpty())
            refusal = scan.refusal;
    }
    // The count is checked twice: as summed from the scans, and as held in client.queued.
    QCOMPARE(queued, lines.size());
    QCOMPARE(client.queued, queued);
    QByteArrayList got;
    // Exactly the queued number of lines is taken. The extra take afterwards must return an empty
    // array and leave the count at zero.
    for (int i = 0; i < queued; ++i)
        got.append(takeRemoteLine(client, unread));
    QCOMPARE(got, lines);
    QCOMPARE(client.queued, 0);
    QCOMPARE(takeRemoteLine(client, unread), QByteArray());
    QCOMPARE(client.refused, tooLong);
    QCOMPARE(refusal, tooLong ? remoteTooLongReply() : QByteArray());
    // client.answered is the offset just past the taken lines; whatever follows it is the
    // unfinished line. This is checked only when the client was not refused.
    if (!tooLong)
        QCOMPARE(unread.mid(int(client.answered)), partial);
}

void TestRemoteCommand::answeredLinesLeaveTheBuffer()
{
    // Lines stay in the socket's buffer until their replies are out; once
    // they are skipped there, the offsets follow, and lines that arrive
    // after are found once each.
    RemoteClientBuffer client;
    // "RUNPREVIEW\n" is 11 bytes and completes one line. The second scan finds nothing new, since
    // "SAVE" has no line feed.
    QByteArray unread = "RUNPREVIEW\nSAVE";
    QCOMPARE(scanRemoteLines(client, unread).lines, 1);
    QCOMPARE(scanRemoteLines(client, unread).lines, 0);
    QCOMPARE(takeRemoteLine(client, unread), QByteArray("RUNPREVIEW\n"));
    // Taking the line moves answered past its 11 bytes, but the bytes themselves stay in unread.
    QCOMPARE(client.answered, qint64(11));
    // The answered bytes are removed from the buffer, and remoteAnsweredDropped brings answered
    // back to 0 so the offsets match the shortened buffer.
    unread.remove(0, int(client.answered));
    remoteAnsweredDropped(client);
    QCOMPARE(client.answered, qint64(0));
    unread += "PREVIEW x\nRUNCOUNTERS\n";
    QCOMPARE(scanRemoteLines(client, unread).lines, 2);
    // The leftover "SAVE" joins the new "PREVIEW x\n", so the first line taken is "SAVEPREVIEW
    // x\n".
    QCOMPARE(takeRemoteLine(client, unread), QByteArray("SAVEPREVIEW x\n"));
    QCOMPARE(takeRemoteLine(client, unread), QByteArray("RUNCOUNTERS\n"));
    QVERIFY(!client.refused);
}

void TestRemoteCommand::tooManyLinesRefuseTheClient()
{
    // Empty lines, as many as the limit allows, are all queued; one more
    // refuses the client, and nothing is taken after.
    RemoteClientBuffer client;
    // Each byte is a line feed, so this is remoteQueuedLineLimit empty lines, exactly as many as
    // may be queued.
    const QByteArray allowed(remoteQueuedLineLimit, '\n');
    RemoteScan scan = scanRemoteLines(client, allowed);
    QCOMPARE(scan.lines, remoteQueuedLineLimit);
    QVERIFY(scan.refusal.isEmpty());
    // The earlier lines are already counted, so the extra line feed is the first line over the
    // count. No line is queued, not even the RUNPREVIEW after it, and the too-many reply is
    // returned.
    scan = scanRemoteLines(client, allowed + "\nRUNPREVIEW\n");
    QCOMPARE(scan.lines, 0);
    QCOMPARE(scan.refusal, remoteTooManyReply());
    QCOMPARE(remoteTooManyReply(), QByteArray("Error: too many queued lines\n"));
    QVERIFY(client.refused);
    // A refused client stays refused: a further scan queues nothing.
    QCOMPARE(scanRemoteLines(client, allowed + "\nRUNPREVIEW\n").lines, 0);

    // The shortest command fills a whole line limit of the socket's buffer
    // without reaching the count.
    RemoteClientBuffer commands;
    QByteArray full;
    // The loop adds 11-byte "RUNPREVIEW\n" copies while they still fit in one line limit. For a
    // limit of 110 bytes it would stop at 10 copies, which is the floor of the limit divided by 11
    // checked below.
    while (full.size() + 11 <= remoteLineLimit)
        full += "RUNPREVIEW\n";
    scan = scanRemoteLines(commands, full);
    QCOMPARE(scan.lines, int(remoteLineLimit / 11));
    QVERIFY(scan.refusal.isEmpty());
}

void TestRemoteCommand::lineText_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text");
    // remoteLineText trims blanks and the carriage return at both ends but keeps inner blanks. An
    // empty line gives an empty string.
    QTest::newRow("CR LF") << QByteArray("RUNPREVIEW\r\n") << "RUNPREVIEW";
    QTest::newRow("blanks around") << QByteArray("  \tRUNPREVIEW  \n") << "RUNPREVIEW";
    QTest::newRow("empty line") << QByteArray("\n") << "";
    QTest::newRow("inner blanks kept") << QByteArray("SAVEPREVIEW  a b.txt \n")
                                       << "SAVEPREVIEW  a b.txt";
    // The text ends at the first NUL and is trimmed after the cut. A NUL at the start therefore
    // gives an empty string.
    QTest::newRow("cut at NUL") << QByteArray("RUNPREVIEW\0junk\n", 16) << "RUNPREVIEW";
    QTest::newRow("NUL first") << QByteArray("\0RUNPREVIEW\n", 12) << "";
    QTest::newRow("path cut at NUL, blanks before it trimmed")
        << QByteArray("SAVEPREVIEW a.txt \0b.txt\n", 25) << "SAVEPREVIEW a.txt";
    // Cutting at the NUL leaves a lone UTF-8 lead byte, which is decoded as the replacement
    // character U+FFFD (bytes EF BF BD).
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
    // The keyword is matched as a case-sensitive prefix. Run commands ignore what follows, so
    // "RUNPREVIEWS" is still a run.
    QTest::newRow("run preview") << "RUNPREVIEW" << A::RunPreview << "";
    QTest::newRow("run preview, more letters") << "RUNPREVIEWS" << A::RunPreview << "";
    // Save and load commands take the rest of the line, trimmed, as the path, with or without a
    // blank before it. With nothing after the keyword, the path is empty.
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
    // The keyword must start the line; a shorter prefix such as "RUNPREVIE" matches nothing.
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
    // remoteReply takes the parsed command and the line as received. A known command answers DONE
    // even without a path.
    QCOMPARE(remoteReply(parseRemoteCommand("RUNCOUNTERS"), "RUNCOUNTERS"), QByteArray("DONE\n"));
    QCOMPARE(remoteReply(parseRemoteCommand("SAVEPREVIEW"), "SAVEPREVIEW"), QByteArray("DONE\n"));
    // A file that was not written or read turns DONE into one Error line.
    QCOMPARE(remoteReply(parseRemoteCommand("SAVEPREVIEW x"), "SAVEPREVIEW x",
                         "Could not write \"x\": Permission denied"),
             QByteArray("Error: Could not write \"x\": Permission denied\n"));
    // An empty error string means the file step succeeded, so the reply stays DONE.
    QCOMPARE(remoteReply(parseRemoteCommand("LOADCONFIG x"), "LOADCONFIG x", QString()),
             QByteArray("DONE\n"));
    // An unknown request echoes the line as received, encoded as UTF-8, even when it is empty.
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
    // The setting is trimmed, and "localhost" and "any" are matched without regard to case. The
    // empty setting listens on loopback, like the default.
    QTest::newRow("default") << QString(defaultRemoteAddress) << true
                             << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("empty: loopback") << "" << true << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("localhost") << "localhost" << true << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("LocalHost") << " LocalHost " << true << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("any") << "any" << true << QHostAddress(QHostAddress::Any);
    QTest::newRow("ANY") << "ANY" << true << QHostAddress(QHostAddress::Any);
    // Both the IPv4 and the IPv6 "any" forms map to QHostAddress::Any, while "::1" stays the IPv6
    // loopback.
    QTest::newRow("IPv4 any") << "0.0.0.0" << true << QHostAddress(QHostAddress::Any);
    QTest::newRow("IPv6 any") << "::" << true << QHostAddress(QHostAddress::Any);
    QTest::newRow("IPv6 loopback") << "::1" << true << QHostAddress(QHostAddress::LocalHostIPv6);
    QTest::newRow("one interface") << " 192.0.2.7 " << true << QHostAddress("192.0.2.7");
    // A host name other than localhost or an invalid numeric address gives no address, so there is
    // no listening.
    QTest::newRow("not an address") << "camera-lab" << false << QHostAddress();
    QTest::newRow("typing error") << "127.0.0.256" << false << QHostAddress();
}

void TestRemoteCommand::listenAddress()
{
    QFETCH(QString, setting);
    QFETCH(bool, listens);
    QFETCH(QHostAddress, address);
    // std::nullopt means the listener is not started; an address is compared only when one is
    // expected.
    const std::optional<QHostAddress> got = remoteListenAddress(setting);
    QCOMPARE(got.has_value(), listens);
    if (listens)
        QCOMPARE(*got, address);
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestRemoteCommand)
#include "test_remote_command.moc"
