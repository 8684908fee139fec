// The settings file a window writes when it closes.
#pragma once

#include <functional>

class QSettings;
class QString;

// Stores the programs' settings in fileName (the working directory's
// "settings.txt") as `write` fills them, through storeSettingsFile. A file
// of that name above the bound is left as it is. The window is closing, so
// standard error is the one place left to say that the next start will not
// find these settings: a file that was not stored is named there in one
// line, with the cause.
void storeSettingsAtExit(const QString &fileName, const std::function<void(QSettings &)> &write);
