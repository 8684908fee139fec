// The settings file of every program, and the directory its file dialogs and
// automatic file names use.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QSettings>
#include <QString>

// An INI settings file read and written as UTF-8. Qt 5 reads the bytes of an
// INI file as Latin-1 unless told otherwise, so a path typed into the file
// by hand would come back mis-decoded. A value whose bytes are not UTF-8
// (a file edited in a Latin-1 editor) is read as Latin-1, so its path
// survives. Files written before keep reading back the same: Qt wrote every
// character beyond ASCII as an \x escape, which means the same whatever the
// codec. Qt reads the whole file when this is opened: the programs read and
// write their settings files through BoundedSettingsFile and
// storeSettingsFile below, which open it only on private copies.
class SettingsFile : public QSettings {
public:
    explicit SettingsFile(const QString &fileName);
};

// A settings file read within its bound: the one way the programs read one.
// Qt's settings class reads a whole file into memory and keeps it there,
// and would wait on a named pipe until another process writes to it. So the
// file itself is read here, never more than maxSettingsFileBytes of it, and
// Qt parses a private copy of what was read; the named file is never handed
// to Qt.
class BoundedSettingsFile {
public:
    explicit BoundedSettingsFile(const QString &fileName);
    ~BoundedSettingsFile();
    BoundedSettingsFile(const BoundedSettingsFile &) = delete;
    BoundedSettingsFile &operator=(const BoundedSettingsFile &) = delete;

    // Empty when the file was read, else the one line that says why not:
    //   Settings file not found: "my.ini"
    //   Settings file cannot be read: "fifo" is not a regular file
    //   Settings file too large: "big.ini" holds more than 1048576 bytes
    const QString &problem() const { return problemLine; }
    // No file of that name: a first start, which is no fault.
    bool missing() const { return notFound; }
    // The file was read and Qt found INI text in it.
    bool holdsIni() const { return ini; }
    // What was read: no keys when the file was not read.
    QSettings &settings();

private:
    QString problemLine;
    bool notFound = false;
    bool ini = false;
    std::unique_ptr<SettingsFile> parsed;
};

// What a settings file above the bound becomes when settings are written
// to it: replaced (a file the user chose to save over) or kept as it is
// (the file written at exit, which nobody chose: it may be a file put
// there by mistake, or another program's).
enum class OversizedSettings { Replace, Keep };

// What a settings write did.
struct SettingsWrite {
    // Empty when the new settings are in the file. Otherwise the file on
    // disk is the older one (or none) and this is why, in the system's
    // words where the system gave them ("No space left on device").
    QString cause;
    // The file was above the bound and kept, as asked.
    bool keptOversized = false;
};

// Writes settings to fileName the way Qt's settings class would, through
// the one file writer: keys of a file that was read as settings (within the
// bound, INI text) and that `write` does not set stay as they were. A file
// that was not read (above the bound, not INI, unreadable) is replaced
// whole without being read.
SettingsWrite storeSettingsFile(const QString &fileName,
                                const std::function<void(QSettings &)> &write,
                                OversizedSettings oversized);

// The directory behind a stored last path: the path itself, or the working
// directory while none is stored (at the first start the stored path is
// empty, and "" + "/name" would name a file in the root folder).
QString fileDirectory(const QString &lastPath);

// A stored integer at full width: 4294967297 must not wrap to 1 before it
// is clamped. Digits beyond 64 bits read as the largest (or, negative, the
// smallest) 64-bit value; nullopt when the value is not a whole number.
std::optional<qlonglong> storedInteger(const QVariant &value);
