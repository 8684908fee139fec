// What a path names before it is opened. Opening a named pipe waits until
// another process writes to it (or reads from it), and a device or a socket
// is no file of ours: every path a user, a settings file or a remote client
// gives is looked at first, so that only regular files are opened and no
// program waits on another process.
#pragma once

#include <QString>

// The cause in the lines below.
constexpr const char *notRegularFileCause = "not a regular file";

// Settings files above this size are not read: a settings file is a few
// kilobytes, and Qt keeps the whole of one in memory for good.
constexpr qint64 maxSettingsFileBytes = 1024 * 1024;

// The path in double quotes, as every file line shows it.
QString quotedPath(const QString &fileName);

// True when fileName names something that exists and is neither a regular
// file nor a folder (a named pipe, a device, a socket), also through a
// symbolic link.
bool isSpecialFile(const QString &fileName);

// Empty when fileName may be opened without waiting (a regular file, a
// folder or nothing at all: the caller says what it says for those), else
//   "fifo" is not a regular file
QString specialFileProblem(const QString &fileName);

// Why a settings file cannot be read, or an empty string when it can:
//   Settings file not found: "my.ini"
//   Settings file cannot be read: "my.ini"          (a folder, no permission)
//   Settings file cannot be read: "fifo" is not a regular file
//   Settings file too large: "big.ini" holds more than 1048576 bytes
QString settingsFileProblem(const QString &fileName);

// The second of those lines, also for a file that opens but does not parse.
QString settingsFileUnreadable(const QString &fileName);

// The last of those lines.
QString settingsFileTooLarge(const QString &fileName);
