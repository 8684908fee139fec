#include "filewriter.h"

#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include "pathcheck.h"

namespace {

int failingWrites = 0;
QString failingReason;

// Why the system would refuse to write at path (a file or a folder that is
// not writable), in its own words: a read-only file system says so, where
// the permission test alone would make it "Permission denied".
QString notWritableCause(const QString &path)
{
    return qt_error_string(QStorageInfo(path).isReadOnly() ? EROFS : EACCES);
}

}  // namespace

QString notWrittenLine(const QString &fileName, const QString &cause)
{
    return QStringLiteral("Could not write %1: %2").arg(quotedPath(fileName), cause);
}

void failNextWritesForTesting(int count, const QString &reason)
{
    failingWrites = count;
    failingReason = reason;
}

QString refusedTargetCause(const QString &fileName)
{
    // No name and a folder keep the causes a plain open gives them; the
    // temporary file would report words of its own.
    if (fileName.isEmpty())
        return QStringLiteral("No file name specified");
    if (QFileInfo(fileName).isDir())
        return qt_error_string(EISDIR);
    if (isSpecialFile(fileName))
        return QString(QLatin1String(notRegularFileCause));
    return QString();
}

QString writeTargetCause(const QString &fileName)
{
    const QString refused = refusedTargetCause(fileName);
    if (!refused.isEmpty())
        return refused;
    // An existing file that may not be replaced; Qt would say only that it
    // "is not writable".
    const QFileInfo target(fileName);
    if (target.exists() && !target.isWritable())
        return notWritableCause(target.absoluteFilePath());
    // The causes the temporary file's open would give for its folder.
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return qt_error_string(ENOENT);
    if (!folder.isDir())
        return qt_error_string(ENOTDIR);
    if (!folder.isWritable())
        return notWritableCause(folder.absoluteFilePath());
    return QString();
}

QString writeFileCause(const QString &fileName, bool text,
                       const std::function<bool(QIODevice &)> &write)
{
    const QString refused = refusedTargetCause(fileName);
    if (!refused.isEmpty())
        return refused;

    QSaveFile file(fileName);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (text)
        mode |= QIODevice::Text;
    if (!file.open(mode)) {
        // The system's cause where the check knows it: for an existing file
        // Qt gives words of its own ("Existing file ... is not writable").
        const QString cause = writeTargetCause(fileName);
        return cause.isEmpty() ? file.errorString() : cause;
    }
    // The buffered bytes go out here, not in commit(): Qt's commit flushes
    // them on closing but does not look at the result, so a disk that
    // filled up at the last bytes would replace the older file with the
    // part that got through.
    // A write that stops part-way (the disk filled after some of the bytes)
    // returns short without the device taking note of why; errno still
    // holds the system's cause, which is kept before anything can change it.
    errno = 0;
    bool written = write(file);
    int failedWith = written ? 0 : errno;
    if (written) {
        errno = 0;
        written = file.flush();
        failedWith = written ? 0 : errno;
    }
    QString reason;
    if (failedWith != 0)
        reason = qt_error_string(failedWith);
    else if (file.error() != QFileDevice::NoError)
        reason = file.errorString();
    else if (!written)
        reason = QStringLiteral("not all data were written");
    else if (failingWrites > 0) {
        --failingWrites;
        reason = failingReason;
    }
    if (!reason.isEmpty()) {
        // Removes the temporary file; the target was never touched.
        file.cancelWriting();
        file.commit();
        return reason;
    }
    // Closes, and only then renames.
    if (!file.commit())
        return file.errorString();
    return QString();
}

QString writeWholeFile(const QString &fileName, bool text,
                       const std::function<bool(QIODevice &)> &write)
{
    const QString cause = writeFileCause(fileName, text, write);
    return cause.isEmpty() ? QString() : notWrittenLine(fileName, cause);
}

QString writeWholeFile(const QString &fileName, bool text, const QByteArray &contents)
{
    return writeWholeFile(fileName, text, [&](QIODevice &device) {
        return device.write(contents) == contents.size();
    });
}

QString writeWholeFile(const QString &fileName, bool text, const std::string &contents)
{
    return writeWholeFile(fileName, text,
                          QByteArray::fromRawData(contents.data(), int(contents.size())));
}
