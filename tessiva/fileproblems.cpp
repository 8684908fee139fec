// Writing a data file whole and checking a settings file: the lines that say why not.
#include "fileproblems.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

QString quoted(const QString &fileName)
{
    return QLatin1Char('"') + fileName + QLatin1Char('"');
}

QString writeProblem(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Could not write %1: %2").arg(quoted(fileName), reason);
}

}  // namespace

QString writeWholeFile(const QString &fileName, bool text,
                       const std::function<bool(QIODevice &)> &write)
{
    QFile file(fileName);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (text)
        mode |= QIODevice::Text;
    if (!file.open(mode))
        return writeProblem(fileName, file.errorString());
    // A full disk shows only when the buffered bytes go out: the flush and
    // the close are checked as well as the writes. The first error is the
    // one that names the cause.
    const bool written = write(file);
    const bool flushed = written && file.flush();
    QString reason;
    if (file.error() != QFileDevice::NoError)
        reason = file.errorString();
    file.close();
    if (reason.isEmpty() && file.error() != QFileDevice::NoError)
        reason = file.errorString();
    if (written && flushed && reason.isEmpty())
        return QString();
    if (reason.isEmpty())
        reason = QStringLiteral("not all data were written");
    return writeProblem(fileName, reason);
}

QString writeWholeFile(const QString &fileName, bool text, const std::string &contents)
{
    return writeWholeFile(fileName, text, [&](QIODevice &device) {
        return device.write(contents.data(), qint64(contents.size())) == qint64(contents.size());
    });
}

QString syncSettingsFile(QSettings &settings)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return QString();
    return writeProblem(settings.fileName(), QStringLiteral("the settings were not stored"));
}

QString settingsFileProblem(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return QStringLiteral("Settings file not found: %1").arg(quoted(fileName));
    QFile file(fileName);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return settingsFileUnreadable(fileName);
    return QString();
}

QString settingsFileUnreadable(const QString &fileName)
{
    return QStringLiteral("Settings file cannot be read: %1").arg(quoted(fileName));
}
