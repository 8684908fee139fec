#include "exitsettings.h"

#include <iostream>

#include <QString>

#include "filewriter.h"
#include "pathcheck.h"
#include "settingsfile.h"

void storeSettingsAtExit(const QString &fileName, const std::function<void(QSettings &)> &write)
{
    // A file above the bound was not read at the start either: it may be
    // no settings file at all, and it is not replaced by settings nobody
    // asked to put there.
    const SettingsWrite stored = storeSettingsFile(fileName, write, OversizedSettings::Keep);
    QString problem;
    if (stored.keptOversized)
        problem = settingsFileTooLarge(fileName)
                  + QStringLiteral(": left as it is, the settings were not stored");
    else if (!stored.cause.isEmpty())
        problem = notWrittenLine(fileName, stored.cause);
    if (!problem.isEmpty())
        std::cerr << "Error: " << problem.toStdString() << std::endl;
}
