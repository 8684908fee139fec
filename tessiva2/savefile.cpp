/*
 * Creates or replaces a file and lets a callback fill it; any failure to open, write, flush or
 * close returns false and removes a half-written regular file.
 */
#include "savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

bool writeWholeFile(const QString& fileName, bool text, const std::function<bool(QFile&)>& write)
{
    QFile file(fileName);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate
                                     | (text ? QIODevice::Text : QIODevice::OpenMode());
    if (!file.open(mode))
        return false;
    // The flush comes before close so that an error in buffered data is still caught.
    bool written = write(file) && file.flush();
    file.close();
    // Checked after close, which can fail on its last write.
    written = written && file.error() == QFileDevice::NoError;
    // Devices such as /dev/full are not ours to remove.
    if (!written && QFileInfo(fileName).isFile())
        file.remove();
    return written;
}
