// File names proposed by the save dialogs.
#include "filenames.h"

#include <QFileInfo>

#include "settingsfile.h"

QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension, const QDateTime &when)
{
    // hh with no AP marker is the 24-hour clock. The name has one-second resolution, so two
    // proposals made in the same second are equal.
    return fileDirectory(directory) + QLatin1Char('/') + prefix + QLatin1Char('_')
           + when.toString(QStringLiteral("yyMMdd_hhmmss")) + QLatin1Char('.') + extension;
}

QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension)
{
    return timeStampedName(directory, prefix, extension, QDateTime::currentDateTime());
}

QString directoryOf(const QString &fileName)
{
    // QFileInfo::path of a bare name such as "a.txt" is ".".
    return QFileInfo(fileName).path();
}
