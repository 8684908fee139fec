// The remote-control protocol without a socket.
#include "remotecommand.h"

#include <algorithm>

namespace {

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

qint64 remoteRoom(const RemoteClientBuffer &client)
{
    if (client.tooLong)
        return 0;
    return std::max<qint64>(0, remoteLineLimit - client.partial.size() - client.queuedBytes);
}

std::vector<QByteArray> takeRemoteLines(RemoteClientBuffer &client, const QByteArray &bytes)
{
    std::vector<QByteArray> lines;
    if (client.tooLong)
        return lines;
    // Only the new bytes are searched for line feeds, so a client that
    // sends a line byte by byte costs no more than one that sends it whole.
    int start = 0;
    for (int end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
        QByteArray line = client.partial + bytes.mid(start, end + 1 - start);
        client.partial.clear();
        if (line.size() > remoteLineLimit) {
            client.tooLong = true;
            return lines;
        }
        client.queuedBytes += line.size();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    client.partial += bytes.mid(start);
    if (client.partial.size() >= remoteLineLimit) {
        client.partial.clear();
        client.tooLong = true;
    }
    return lines;
}

void remoteLineHandled(RemoteClientBuffer &client, const QByteArray &line)
{
    client.queuedBytes -= line.size();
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

std::optional<QHostAddress> remoteListenAddress(const QString &setting)
{
    const QString text = setting.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    if (text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("0.0.0.0") || text == QLatin1String("::"))
        return QHostAddress(QHostAddress::Any);
    QHostAddress address;
    if (!address.setAddress(text))
        return std::nullopt;
    return address;
}
