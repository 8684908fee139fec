#include "settingsfile.h"

#include <QDir>

SettingsFile::SettingsFile(const QString &fileName)
    : QSettings(fileName, QSettings::IniFormat)
{
    setIniCodec("UTF-8");
}

QString fileDirectory(const QString &lastPath)
{
    return lastPath.isEmpty() ? QDir::currentPath() : lastPath;
}
