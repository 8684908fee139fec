// File names proposed by the window's save dialogs and chosen by its run
// series, and the directory a chosen name leaves behind.
#pragma once

#include <QDateTime>
#include <QString>

// directory + "/" + prefix + "_" + when in timeFormat + "." + extension,
// e.g. "/data/int_240131_235959.dat". An empty directory (no last path yet)
// is the working directory.
QString timeStampedName(const QString& directory, const QString& prefix, const QString& extension,
                        const QDateTime& when, const QString& timeFormat = "yyMMdd_hhmmss");

// The name itself when no file has it, otherwise the first free one of
// name_2.ext, name_3.ext, ... Automatic names resolve to the second, and a
// fast run series must not replace the run it saved a moment before.
QString unusedFileName(const QString& fileName);

// The directory part of a chosen file name.
QString directoryOf(const QString& fileName);
