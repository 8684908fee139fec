// The save dialog of every window of the three programs.
#pragma once

#include <QString>

class QWidget;

// Asks for a file to save to, proposing lastPath + "/" + prefix + "_" +
// the local time in timeFormat + "." + extension, in a dialog captioned
// "Choose save file name" without filter. The chosen file's directory
// becomes lastPath. Returns the chosen name, or an empty string when the
// dialog was cancelled (lastPath is then unchanged).
QString chooseSaveFile(QWidget *parent, QString &lastPath, const QString &prefix,
                       const QString &extension,
                       const QString &timeFormat = QStringLiteral("yyMMdd_hhmmss"));
