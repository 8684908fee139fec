// Writing a data file whole, writing a settings file and checking that one
// can be read, each with the one line that says why not: every Save of the
// window, the automatic state files, the remote commands and the command
// line go through here, so that a file that was not stored is never taken
// for a stored one.
#pragma once

#include <functional>
#include <string>

#include <QString>

class QIODevice;
class QSettings;

// Creates or truncates fileName (text mode when text), lets write put the
// contents into it and checks that every byte reached the file. write
// returns false when the device refused some of them. Returns an empty
// string when the whole file was written, else one line naming the path
// and the reason, for example
//   Could not write "out/a.txt": No such file or directory
QString writeWholeFile(const QString &fileName, bool text,
                       const std::function<bool(QIODevice &)> &write);

// The same for contents already built in memory.
QString writeWholeFile(const QString &fileName, bool text, const std::string &contents);

// Writes a settings object to its file now and returns the same kind of
// line when the file could not be written (empty when it was).
QString syncSettingsFile(QSettings &settings);

// Why a settings file cannot be read, or an empty string when it can:
//   Settings file not found: "my.ini"
//   Settings file cannot be read: "my.ini"
QString settingsFileProblem(const QString &fileName);

// The second of those lines, also for a file that opens but does not parse.
QString settingsFileUnreadable(const QString &fileName);
