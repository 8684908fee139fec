// The remote-control protocol without a socket.
#include "remotecommand.h"

namespace {

// takesPath marks the keywords whose remainder of the line becomes RemoteCommand::path.
struct Keyword {
    const char *text;
    RemoteAction action;
    bool takesPath;
};

// Tried in this order; the first one the line starts with wins.
const Keyword keywords[] = {
    {"RUNPREVIEW", RemoteAction::RunPreview, false},
    {"SAVEPREVIEW", RemoteAction::SavePreview, true},
    {"RUNCOUNTERS", RemoteAction::RunCounters, false},
    {"SAVECOUNTERS", RemoteAction::SaveCounters, true},
    {"RUNHISTOGRAMS", RemoteAction::RunHistograms, false},
    {"SAVEHISTOGRAMS", RemoteAction::SaveHistograms, true},
    {"LOADCONFIG", RemoteAction::LoadConfig, true},
};

}  // namespace

RemoteScan scanRemoteLines(RemoteClientBuffer &client, const QByteArray &unread)
{
    RemoteScan scan;
    // A refused client gets no lines and an empty refusal, so its refusal reply is produced only
    // once.
    if (client.refused)
        return scan;
    // Only the bytes not searched yet, so a client that sends a line byte
    // by byte costs no more than one that sends it whole.
    for (int end = unread.indexOf('\n', int(client.searched)); end >= 0;
         end = unread.indexOf('\n', end + 1)) {
        // This is the length of the new line, its line feed included. Example: with lineEnd 0, a
        // feed at offset 65535 gives 65536 bytes, which is allowed. A feed at offset 65536 gives
        // 65537, which is refused.
        if (end + 1 - client.lineEnd > remoteLineLimit) {
            client.refused = true;
            scan.refusal = remoteTooLongReply();
            return scan;
        }
        // This is tested before the count grows, so at most remoteQueuedLineLimit lines are ever
        // queued.
        if (client.queued >= remoteQueuedLineLimit) {
            client.refused = true;
            scan.refusal = remoteTooManyReply();
            return scan;
        }
        client.lineEnd = end + 1;
        client.searched = client.lineEnd;
        ++client.queued;
        ++scan.lines;
    }
    // Every byte has now been searched, so the next call starts after them.
    client.searched = unread.size();
    // An unfinished tail of remoteLineLimit bytes would exceed the limit once its feed came, so it
    // is refused now instead of waiting.
    if (unread.size() - client.lineEnd >= remoteLineLimit) {
        client.refused = true;
        scan.refusal = remoteTooLongReply();
    }
    return scan;
}

QByteArray takeRemoteLine(RemoteClientBuffer &client, const QByteArray &unread)
{
    const int end = unread.indexOf('\n', int(client.answered));
    // An empty array means that no counted line is waiting. A feed that the scan has not yet
    // counted is not taken.
    if (end < 0 || client.queued <= 0)
        return QByteArray();
    const QByteArray line = unread.mid(int(client.answered), end + 1 - int(client.answered));
    client.answered = end + 1;
    --client.queued;
    return line;
}

void remoteAnsweredDropped(RemoteClientBuffer &client)
{
    // The caller has removed `answered` bytes from the socket's front, so every offset shifts down
    // by that much.
    client.lineEnd -= client.answered;
    client.searched -= client.answered;
    client.answered = 0;
}

QString remoteLineText(const QByteArray &raw)
{
    // Qt 5 decodes a QByteArray up to its first NUL byte: the rest of the
    // line is dropped there.
    return QString::fromUtf8(raw).trimmed();
}

RemoteCommand parseRemoteCommand(const QString &line)
{
    RemoteCommand command;
    // Matching is a plain prefix test, so "RUNPREVIEWxyz" is still RunPreview. The keywords
    // without a path ignore the rest.
    for (const Keyword &k : keywords) {
        const QLatin1String keyword(k.text);
        if (!line.startsWith(keyword, Qt::CaseSensitive))
            continue;
        command.action = k.action;
        if (k.takesPath)
            command.path = line.mid(keyword.size()).trimmed();
        break;
    }
    return command;
}

QByteArray remoteReply(const RemoteCommand &command, const QString &line,
                       const QString &problem)
{
    // A problem only matters for a recognised command. An unknown line is echoed back whatever
    // problem is passed.
    if (command.action != RemoteAction::Unknown && !problem.isEmpty())
        return (QStringLiteral("Error: ") + problem + QLatin1Char('\n')).toUtf8();
    if (command.action != RemoteAction::Unknown)
        return QByteArrayLiteral("DONE\n");
    return (QStringLiteral("Unknown request: ") + line + QLatin1Char('\n')).toUtf8();
}

QByteArray remoteTooLongReply()
{
    return QByteArrayLiteral("Error: line too long\n");
}

QByteArray remoteTooManyReply()
{
    return QByteArrayLiteral("Error: too many queued lines\n");
}

std::optional<QHostAddress> remoteListenAddress(const QString &setting)
{
    const QString text = setting.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    // Each wildcard form is checked before parsing, so all of them bind the same Any address.
    if (text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("0.0.0.0") || text == QLatin1String("::"))
        return QHostAddress(QHostAddress::Any);
    QHostAddress address;
    if (!address.setAddress(text))
        return std::nullopt;
    return address;
}
