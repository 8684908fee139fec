// The save dialog every page of the window uses.
#pragma once

#include <QString>

class QWidget;

// Asks for a file to save to, proposing lastPath + "/" + prefix + "_" +
// the local time as "yyMMdd_hhmmss" + "." + extension, in a dialog captioned
// "Choose save file name". The chosen file's directory becomes lastPath.
// Returns the chosen name, or an empty string when the dialog was cancelled
// (lastPath is then unchanged).
QString chooseSaveFile(QWidget *parent, QString &lastPath, const QString &prefix,
                       const QString &extension);
