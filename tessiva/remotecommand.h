// The remote-control protocol without a socket: received bytes cut into
// lines, one text line in, the command it names and the reply out; and the
// address the listener binds.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QString>

enum class RemoteAction {
    Unknown,
    RunPreview,      // "RUNPREVIEW": one preview step
    SavePreview,     // "SAVEPREVIEW path": the displayed histograms
    RunCounters,     // "RUNCOUNTERS": one intensity run
    SaveCounters,    // "SAVECOUNTERS path": the intensity run's words
    RunHistograms,   // "RUNHISTOGRAMS": one TDC data acquisition
    SaveHistograms,  // "SAVEHISTOGRAMS path": the acquisition's words
    LoadConfig,      // "LOADCONFIG path": read a settings file
};

// The longest line a client may send, its line end included (ample for a
// path). A longer one is not buffered: the client is refused.
constexpr qint64 remoteLineLimit = 64 * 1024;

// What the window holds for one client: the start of a line whose line
// feed has not come yet, and the bytes of its whole lines that wait in the
// window's queue. Together they never pass remoteLineLimit, so a client
// cannot make the window hold more, whatever it sends.
struct RemoteClientBuffer {
    QByteArray partial;
    qint64 queuedBytes = 0;
    bool tooLong = false;   // a line passed the limit: nothing more is taken
};

// How many bytes may be taken from the client now: 0 while its queued lines
// fill the limit (the rest stays with the socket until they are handled)
// and after a line was too long.
qint64 remoteRoom(const RemoteClientBuffer &client);

// Adds received bytes (at most remoteRoom) and returns the whole lines they
// complete, line feed included, in order; their bytes count as queued until
// remoteLineHandled. An unfinished line that reaches the limit sets tooLong
// and its bytes are dropped.
std::vector<QByteArray> takeRemoteLines(RemoteClientBuffer &client, const QByteArray &bytes);

// One queued line of this client has been taken off the window's queue.
void remoteLineHandled(RemoteClientBuffer &client, const QByteArray &line);

struct RemoteCommand {
    RemoteAction action = RemoteAction::Unknown;
    QString path;    // the saving and loading commands' argument, trimmed
};

// The text of one received line: cut at the first NUL byte, decoded as
// UTF-8, white space (the line end included) removed at both ends.
QString remoteLineText(const QByteArray &raw);

// The command a trimmed line starts with (case-sensitive). The path is the
// rest of the line after the keyword, trimmed, whatever follows the keyword
// directly: "SAVEPREVIEWa.txt" and "SAVEPREVIEW a.txt" name the same file.
RemoteCommand parseRemoteCommand(const QString &line);

// "DONE\n" for a recognised command, else "Unknown request: " + line + "\n",
// encoded as UTF-8. A recognised command whose file was not written whole
// or not read (problem not empty) gets "Error: " + problem + "\n" instead.
QByteArray remoteReply(const RemoteCommand &command, const QString &line,
                       const QString &problem = QString());

// The reply to a line longer than remoteLineLimit, before the client is
// disconnected.
QByteArray remoteTooLongReply();

// The address the listener binds for the setting Network/Address: the
// loopback address when the setting is empty or "localhost", every IPv4 and IPv6 address
// for "any", "0.0.0.0" or "::", else the literal address given. Nothing
// (no listening) for a setting that is not an address, so that a typing
// error never opens the port to the network.
std::optional<QHostAddress> remoteListenAddress(const QString &setting);

// The setting's value when the settings file has none: the loopback address.
constexpr const char defaultRemoteAddress[] = "127.0.0.1";
