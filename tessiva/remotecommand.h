// The remote-control protocol without a socket: received bytes cut into
// lines, one text line in, the command it names and the reply out; and the
// address the listener binds.
#pragma once

#include <optional>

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

// The most lines of one client that wait in the window's queue at once:
// as many as fit in remoteLineLimit bytes when each is as long as the
// shortest command ("RUNPREVIEW" and its line feed). Commands never reach
// it, since the socket holds no more than remoteLineLimit bytes; a flood of
// shorter lines (empty ones, noise) would otherwise cost the queue far more
// than its bytes, so the client is refused.
constexpr int remoteQueuedLineLimit = int(remoteLineLimit / 11);

// What the window keeps of one client. Its lines themselves stay in the
// socket's read buffer (at most remoteLineLimit bytes) until their replies
// have left, so these are offsets into that buffer and counts: the window
// holds no more per client whatever it sends.
struct RemoteClientBuffer {
    qint64 answered = 0;   // bytes at the front whose lines ran; their replies are not all out
    qint64 lineEnd = 0;    // end of the last whole line found (answered included)
    qint64 searched = 0;   // bytes already searched for line feeds
    int queued = 0;        // whole lines in the window's queue, not yet run
    bool refused = false;  // a line too long, or too many lines: nothing more is taken
};

// Searches the client's unread bytes (the socket's whole read buffer, the
// answered lines at its front included) for the line feeds not seen yet.
// Returns how many new whole lines go to the queue, and instead of more
// lines the reply that refuses the client: remoteTooLongReply when the
// unfinished line reaches remoteLineLimit, remoteTooManyReply when a line
// would pass remoteQueuedLineLimit. The lines before a refusal still run.
struct RemoteScan {
    int lines = 0;
    QByteArray refusal;
};
RemoteScan scanRemoteLines(RemoteClientBuffer &client, const QByteArray &unread);

// The next queued line of the client (line feed included), taken from its
// unread bytes; it counts as answered from now on.
QByteArray takeRemoteLine(RemoteClientBuffer &client, const QByteArray &unread);

// The answered lines have left the socket's buffer (their bytes skipped).
void remoteAnsweredDropped(RemoteClientBuffer &client);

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

// The reply to a client whose queued lines passed remoteQueuedLineLimit,
// before it is disconnected.
QByteArray remoteTooManyReply();

// The address the listener binds for the setting Network/Address: the
// loopback address when the setting is empty or "localhost", every IPv4 and IPv6 address
// for "any", "0.0.0.0" or "::", else the literal address given. Nothing
// (no listening) for a setting that is not an address, so that a typing
// error never opens the port to the network.
std::optional<QHostAddress> remoteListenAddress(const QString &setting);

// The setting's value when the settings file has none: the loopback address.
constexpr const char defaultRemoteAddress[] = "127.0.0.1";
