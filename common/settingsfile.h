// The settings file of every program, and the directory its file dialogs and
// automatic file names use.
#pragma once

#include <optional>

#include <QSettings>
#include <QString>

// An INI settings file read and written as UTF-8. Qt 5 reads the bytes of an
// INI file as Latin-1 unless told otherwise, so a path typed into the file
// by hand would come back mis-decoded. A value whose bytes are not UTF-8
// (a file edited in a Latin-1 editor) is read as Latin-1, so its path
// survives. Files written before keep reading back the same: Qt wrote every
// character beyond ASCII as an \x escape, which means the same whatever the
// codec.
class SettingsFile : public QSettings {
public:
    explicit SettingsFile(const QString &fileName);
};

// The directory behind a stored last path: the path itself, or the working
// directory while none is stored (at the first start the stored path is
// empty, and "" + "/name" would name a file in the root folder).
QString fileDirectory(const QString &lastPath);

// A stored integer at full width: 4294967297 must not wrap to 1 before it
// is clamped. Digits beyond 64 bits read as the largest (or, negative, the
// smallest) 64-bit value; nullopt when the value is not a whole number.
std::optional<qlonglong> storedInteger(const QVariant &value);
