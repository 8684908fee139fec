/*
 * Wraps the save dialog: the proposed name is built by timeStampedName from the current local
 * time, and the chosen file's directory is written back into lastPath.
 */
#include "savedialog.h"

#include <QDateTime>
#include <QFileDialog>

#include "filenames.h"

QString chooseSaveFile(QWidget *parent, QString &lastPath, const QString &prefix,
                       const QString &extension, const QString &timeFormat)
{
    const QString fileName = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Choose save file name"),
        timeStampedName(lastPath, prefix, extension, QDateTime::currentDateTime(), timeFormat),
        QString());
    if (!fileName.isEmpty())
        lastPath = directoryOf(fileName);
    return fileName;
}
