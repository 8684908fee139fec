#include "exitsettings.h"

#include <iostream>

#include <QString>

#include "filewriter.h"
#include "pathcheck.h"
#include "settingsfile.h"

void storeSettingsAtExit(const QString &fileName, const std::function<void(QSettings &)> &write)
{
    const bool special = isSpecialFile(fileName);
    SettingsFile settings(special ? QString() : fileName);
    write(settings);
    const QString problem = special ? notWrittenLine(fileName, QLatin1String(notRegularFileCause))
                                    : syncSettingsFile(settings);
    if (!problem.isEmpty())
        std::cerr << "Error: " << problem.toStdString() << std::endl;
}
