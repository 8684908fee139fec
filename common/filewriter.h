// The one way the three programs write a file: the new content goes to a
// temporary file beside the target, which replaces the target only once it
// was written whole and closed without an error. A write that fails (a full
// disk, a folder in the way, no permission) leaves an older file of that
// name exactly as it was and nothing else behind, so a file that was not
// stored is never taken for one that was.
#pragma once

#include <functional>
#include <string>

#include <QByteArray>
#include <QString>

class QIODevice;

// Lets write put the contents into a buffered device (text mode, with the
// platform's line ends, when text) and replaces fileName with them; write
// returns false when the device refused some of them. Returns an empty
// string when the whole file was stored, else one line naming the path and
// the cause as the system gives it, for example
//   Could not write "out/a.txt": No space left on device
// A named pipe, a device or a socket of that name is refused before
// anything is opened, so that no write waits for another process.
QString writeWholeFile(const QString &fileName, bool text,
                       const std::function<bool(QIODevice &)> &write);

// Why writeWholeFile would refuse fileName before it opens anything (no
// name, a folder, a named pipe, a device, a socket), else an empty string.
// Nothing is opened or created.
QString refusedTargetCause(const QString &fileName);

// The same, and the causes the write would meet at an existing file that
// may not be replaced or at its folder (missing, not a folder, not
// writable), in the words the system gives them, for callers that must know
// before they start work whose result would be lost:
//   not a regular file
//   No such file or directory
//   Read-only file system
//   Permission denied
// Nothing is opened or created.
QString writeTargetCause(const QString &fileName);

// The line above for fileName and cause.
QString notWrittenLine(const QString &fileName, const QString &cause);

// The same, returning only the cause (empty when the file was stored), for
// windows that word their own line around it.
QString writeFileCause(const QString &fileName, bool text,
                       const std::function<bool(QIODevice &)> &write);

// The same for contents already built in memory.
QString writeWholeFile(const QString &fileName, bool text, const QByteArray &contents);
QString writeWholeFile(const QString &fileName, bool text, const std::string &contents);

// For tests that cannot fill a file system: the next `count` writes fail
// after their content was written, as on a disk that filled up at the end,
// with `reason` as the cause. 0 ends it.
void failNextWritesForTesting(int count, const QString &reason);
