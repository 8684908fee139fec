/*
 * Wraps the standard save dialog: proposes a time-stamped name under lastPath and remembers the
 * chosen file's directory for the next call.
 */
#include "savedialog.h"

#include <QFileDialog>

#include "filenames.h"

QString chooseSaveFile(QWidget *parent, QString &lastPath, const QString &prefix,
                       const QString &extension)
{
    const QString fileName = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Choose save file name"),
        timeStampedName(lastPath, prefix, extension));
    if (!fileName.isEmpty())
        lastPath = directoryOf(fileName);
    return fileName;
}
