// Saving a file the user chose: written whole, or reported where the user
// looks (the console and a warning box), never dropped without a word.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// Creates or truncates path and writes data to it; true only when the file
// opened and every byte reached it.
bool writeWholeFile(const QString& path, const QByteArray& data);

// The console line "<path> could not be written." and a warning box with
// the same text, parent the given window.
void reportUnwritten(QWidget* parent, const QString& path);
