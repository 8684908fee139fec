/*
 * Builds the time-stamped names the save dialogs propose, finds a free variant of a taken name,
 * and takes the directory back out of a chosen name.
 */
#include "filenames.h"

#include <QFileInfo>

#include "settingsfile.h"

QString timeStampedName(const QString& directory, const QString& prefix, const QString& extension,
                        const QDateTime& when, const QString& timeFormat)
{
    return fileDirectory(directory) + "/" + prefix + "_" + when.toString(timeFormat) + "." + extension;
}

QString unusedFileName(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return fileName;
    const QFileInfo info(fileName);
    // Only the last suffix is split off: "run.tar.gz" gives "run.tar_2.gz".
    const QString stem = info.path() + "/" + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QString("%1_%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString directoryOf(const QString& fileName)
{
    // A name without a directory gives ".".
    return QFileInfo(fileName).path();
}
