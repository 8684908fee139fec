// File names proposed by the save dialogs.
#include "filenames.h"

#include <QFileInfo>

#include "settingsfile.h"

QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension, const QDateTime &when,
                        const QString &timeFormat)
{
    return fileDirectory(directory) + QLatin1Char('/') + prefix + QLatin1Char('_')
           + when.toString(timeFormat) + QLatin1Char('.') + extension;
}

QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension)
{
    return timeStampedName(directory, prefix, extension, QDateTime::currentDateTime());
}

QString unusedFileName(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return fileName;
    const QFileInfo info(fileName);
    // completeBaseName keeps all but the last suffix, so "run.tar.gz" gives the stem "run.tar",
    // the suffix ".gz" and the candidates "run.tar_2.gz", "run.tar_3.gz", and so on.
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    // A name without a suffix gets no trailing dot: "log" becomes "log_2".
    const QString suffix =
        info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Counting starts at 2 because the unnumbered name is taken as the first; the loop has no
    // bound and ends only at a free name.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString directoryOf(const QString &fileName)
{
    // A bare name such as "a.txt" gives ".", the working directory.
    return QFileInfo(fileName).path();
}
