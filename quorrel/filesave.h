// Saving a file the user chose: written whole through the one file writer,
// or reported where the user looks (the console and a warning box), never
// dropped without a word.
#pragma once

#include <QString>

class QWidget;

// The console line "<path> could not be written: <cause>." and a warning
// box with the same text, parent the given window.
void reportUnwritten(QWidget* parent, const QString& path, const QString& cause);
