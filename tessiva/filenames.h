// File names proposed by the save dialogs and the directory they leave behind.
#pragma once

#include <QDateTime>
#include <QString>

// directory + "/" + prefix + "_" + when as "yyMMdd_hhmmss" + "." + extension,
// for example "/data/settings_240131_235959.txt". An empty directory (no
// last path yet) is the working directory.
QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension, const QDateTime &when);

// The same for the current local date and time.
QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension);

// The directory part of a chosen file name, which becomes the next proposal.
QString directoryOf(const QString &fileName);
