// The settings file a window writes when it closes.
#pragma once

#include <functional>

class QSettings;
class QString;

// Opens fileName (the working directory's "settings.txt") as the programs'
// settings file, lets `write` fill it and stores it whole. Qt reads a
// settings file before it writes it, so a named pipe or a device of that
// name is not opened: the exit would wait for another process. The window
// is closing, so standard error is the one place left to say that the next
// start will not find these settings: a file that was not stored is named
// there in one line, with the cause.
void storeSettingsAtExit(const QString &fileName, const std::function<void(QSettings &)> &write);
