// File names proposed by the save dialogs and chosen by automatic saves, and
// the directory a chosen name leaves behind.
#pragma once

#include <QDateTime>
#include <QString>

// directory + "/" + prefix + "_" + when in timeFormat + "." + extension,
// for example "/data/settings_240131_235959.txt". An empty directory (no
// last path yet) is the working directory.
QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension, const QDateTime &when,
                        const QString &timeFormat = QStringLiteral("yyMMdd_hhmmss"));

// The same for the current local date and time, as "yyMMdd_hhmmss".
QString timeStampedName(const QString &directory, const QString &prefix,
                        const QString &extension);

// The name itself when no file has it, otherwise the first free one of
// name_2.ext, name_3.ext, ... Automatic names resolve to the second, and a
// fast run series must not replace the run it saved a moment before.
QString unusedFileName(const QString &fileName);

// The directory part of a chosen file name, which becomes the next proposal.
QString directoryOf(const QString &fileName);
