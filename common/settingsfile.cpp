#include "settingsfile.h"

#include <algorithm>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTextCodec>

#include "filewriter.h"
#include "pathcheck.h"

namespace {

// UTF-8, except that a run of bytes that is not valid UTF-8 is taken as
// Latin-1: a file saved by a Latin-1 editor, or by a build that wrote its
// bytes so, keeps the names it holds instead of U+FFFD. The settings class
// decodes each value by itself (split only at its escapes and commas), so
// the choice is made per value. Writes are UTF-8.
class Utf8OrLatin1Codec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8, else Latin-1"); }
    int mibEnum() const override { return 0x53450001; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *) const override
    {
        QTextCodec::ConverterState strict;
        const QString text = utf8()->toUnicode(in, length, &strict);
        if (strict.invalidChars == 0 && strict.remainingChars == 0)
            return text;
        return QString::fromLatin1(in, length);
    }
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        return utf8()->fromUnicode(in, length, state);
    }

private:
    static QTextCodec *utf8() { return QTextCodec::codecForMib(106); }
};

QTextCodec *settingsCodec()
{
    // Codecs register themselves on construction and are owned by Qt.
    static QTextCodec *const codec = new Utf8OrLatin1Codec;
    return codec;
}

// A settings file's bytes, read within the bound.
struct SettingsBytes {
    QString problem;  // empty when read
    bool missing = false;
    bool tooLarge = false;
    QByteArray bytes;
};

SettingsBytes readSettingsBytes(const QString &fileName)
{
    SettingsBytes read;
    const QFileInfo info(fileName);
    read.missing = !info.exists();
    // Refused by what the file system says, before anything is opened: a
    // named pipe, a folder, a size above the bound.
    read.problem = settingsFileProblem(fileName);
    read.tooLarge = info.isFile() && info.size() > maxSettingsFileBytes;
    if (!read.problem.isEmpty())
        return read;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = settingsFileUnreadable(fileName);
        return read;
    }
    // One byte more than the bound tells a file that grew since, or one
    // whose size the file system does not give, from one that fits.
    read.bytes = file.read(maxSettingsFileBytes + 1);
    if (read.bytes.size() > maxSettingsFileBytes) {
        read.tooLarge = true;
        read.problem = settingsFileTooLarge(fileName);
    } else if (file.error() != QFileDevice::NoError) {
        read.problem = settingsFileUnreadable(fileName);
    }
    if (!read.problem.isEmpty())
        read.bytes.clear();
    return read;
}

}  // namespace

SettingsFile::SettingsFile(const QString &fileName)
    : QSettings(fileName, QSettings::IniFormat)
{
    setIniCodec(settingsCodec());
}

// Bytes of a settings file in a private temporary folder, parsed there by
// Qt's settings class, which then reads and writes only this copy. The
// folder goes with the copy.
class SettingsCopy {
public:
    explicit SettingsCopy(const QByteArray &bytes)
        : name(folder.filePath(QStringLiteral("settings.ini")))
    {
        if (!folder.isValid()) {
            failureCause = folder.errorString();
        } else {
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
                || !file.flush())
                failureCause = file.errorString();
        }
        // Without a copy, settings of no file: no keys, and nothing is
        // stored anywhere.
        parsed = std::make_unique<SettingsFile>(failureCause.isEmpty() ? name : QString());
    }

    // Why no copy could be made; empty when it was.
    QString failure() const
    {
        if (failureCause.isEmpty())
            return QString();
        return QStringLiteral("no temporary copy could be made in %1 (%2)")
            .arg(quotedPath(QDir::tempPath()), failureCause);
    }
    QSettings &settings() { return *parsed; }
    // Qt parses the sections of a file when they are first asked for, and
    // only then finds lines that are no INI text.
    bool parsedAsIni() const
    {
        if (!failureCause.isEmpty())
            return false;
        parsed->allKeys();
        return parsed->status() == QSettings::NoError;
    }

    // Qt has read the whole copy when it was opened and keeps what it read
    // in memory, so the settings may outlive the copy: a reader that keeps
    // the copy no longer than that leaves nothing behind, also when the
    // process ends without unwinding (a batch run ends inside the window's
    // constructor).
    std::unique_ptr<SettingsFile> takeSettings() { return std::move(parsed); }

    // What Qt stored in the copy, or an empty array and the cause.
    QByteArray stored(QString &cause)
    {
        parsed->sync();
        QFile file(name);
        if (parsed->status() != QSettings::NoError || !file.open(QIODevice::ReadOnly)) {
            cause = QStringLiteral("the settings could not be written to a temporary copy in %1")
                        .arg(quotedPath(QDir::tempPath()));
            return QByteArray();
        }
        return file.readAll();
    }

private:
    // Declared first, so that the settings object is gone before its folder.
    QTemporaryDir folder;
    QString name;
    QString failureCause;
    std::unique_ptr<SettingsFile> parsed;
};

BoundedSettingsFile::BoundedSettingsFile(const QString &fileName)
{
    const SettingsBytes read = readSettingsBytes(fileName);
    problemLine = read.problem;
    notFound = read.missing;
    if (problemLine.isEmpty()) {
        SettingsCopy copy(read.bytes);
        if (copy.failure().isEmpty()) {
            ini = copy.parsedAsIni();
            parsed = copy.takeSettings();
        } else {
            problemLine = settingsFileUnreadable(fileName) + QStringLiteral(": ") + copy.failure();
        }
    }
    // Not read: settings of no file, which hold no keys.
    if (!parsed)
        parsed = std::make_unique<SettingsFile>(QString());
}

BoundedSettingsFile::~BoundedSettingsFile() = default;

QSettings &BoundedSettingsFile::settings()
{
    return *parsed;
}

SettingsWrite storeSettingsFile(const QString &fileName,
                                const std::function<void(QSettings &)> &write,
                                OversizedSettings oversized)
{
    SettingsWrite result;
    // No name, a folder, a named pipe: nothing is opened.
    result.cause = refusedTargetCause(fileName);
    if (!result.cause.isEmpty())
        return result;

    const SettingsBytes older = readSettingsBytes(fileName);
    if (older.tooLarge && oversized == OversizedSettings::Keep) {
        result.keptOversized = true;
        result.cause = QStringLiteral("it holds more than %1 bytes and was left as it is")
                           .arg(maxSettingsFileBytes);
        return result;
    }
    std::unique_ptr<SettingsCopy> copy;
    if (older.problem.isEmpty()) {
        copy = std::make_unique<SettingsCopy>(older.bytes);
        // Text that is no INI holds nothing to keep: the file is replaced.
        if (copy->failure().isEmpty() && !copy->parsedAsIni())
            copy.reset();
    }
    if (!copy)
        copy = std::make_unique<SettingsCopy>(QByteArray());
    result.cause = copy->failure();
    if (!result.cause.isEmpty())
        return result;

    write(copy->settings());
    const QByteArray bytes = copy->stored(result.cause);
    if (!result.cause.isEmpty())
        return result;
    // As Qt wrote them: its line ends are in the bytes already.
    result.cause = writeFileCause(fileName, false, [&bytes](QIODevice &device) {
        return device.write(bytes) == bytes.size();
    });
    return result;
}

QString fileDirectory(const QString &lastPath)
{
    return lastPath.isEmpty() ? QDir::currentPath() : lastPath;
}

std::optional<qlonglong> storedInteger(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return qlonglong(std::min<qulonglong>(value.toULongLong(),
                                              qulonglong(std::numeric_limits<qlonglong>::max())));
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok)
        return n;
    // Digits beyond 64 bits are still a number, only a larger one than any
    // control holds.
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringRef digits = text.midRef(negative || text.startsWith(QLatin1Char('+')) ? 1 : 0);
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    return negative ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
}
