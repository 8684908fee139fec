// The remote-control protocol without a socket.
#include "remotecommand.h"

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

QString remoteLineText(const QByteArray &raw)
{
    const int nul = raw.indexOf('\0');
    const QByteArray kept = nul < 0 ? raw : raw.left(nul);
    return QString::fromUtf8(kept).trimmed();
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

std::optional<QHostAddress> remoteListenAddress(const QString &setting)
{
    const QString text = setting.trimmed();
    if (text.isEmpty())
        return QHostAddress(QHostAddress::LocalHost);
    if (text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("0.0.0.0") || text == QLatin1String("::"))
        return QHostAddress(QHostAddress::Any);
    QHostAddress address;
    if (!address.setAddress(text))
        return std::nullopt;
    return address;
}
