/*
 * Builds the one-line messages about paths, judging each path by what QFileInfo reports before
 * anything is opened, so a named pipe or device is refused by its type alone. settingsFileProblem
 * checks in a fixed order: existence, then special file, then folder, then size, then a read-only
 * trial open.
 */
#include "pathcheck.h"

#include <QFile>
#include <QFileInfo>

QString quotedPath(const QString &fileName)
{
    return QLatin1Char('"') + fileName + QLatin1Char('"');
}

bool isSpecialFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QFileInfo info(fileName);
    return info.exists() && !info.isFile() && !info.isDir();
}

QString specialFileProblem(const QString &fileName)
{
    if (!isSpecialFile(fileName))
        return QString();
    return quotedPath(fileName) + QStringLiteral(" is ") + QLatin1String(notRegularFileCause);
}

QString settingsFileProblem(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return QStringLiteral("Settings file not found: %1").arg(quotedPath(fileName));
    const QString special = specialFileProblem(fileName);
    if (!special.isEmpty())
        return QStringLiteral("Settings file cannot be read: %1").arg(special);
    // The special-file test returns empty for folders, so a folder has to be caught here, before
    // the open.
    if (info.isDir())
        return settingsFileUnreadable(fileName);
    if (info.size() > maxSettingsFileBytes)
        return settingsFileTooLarge(fileName);
    // Reached only for a regular file within the size bound; the trial open catches missing
    // permission, and the file closes when it leaves scope.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return settingsFileUnreadable(fileName);
    return QString();
}

QString settingsFileUnreadable(const QString &fileName)
{
    return QStringLiteral("Settings file cannot be read: %1").arg(quotedPath(fileName));
}

QString settingsFileTooLarge(const QString &fileName)
{
    return QStringLiteral("Settings file too large: %1 holds more than %2 bytes")
        .arg(quotedPath(fileName))
        .arg(maxSettingsFileBytes);
}
