#include "headless.h"

#include <iostream>
#include <vector>

#include <QDir>
#include <QSettings>
#include <QString>

#include "runfile.h"
#include "sensorcontrol.h"
#include "settingsfile.h"

int runHeadless(SensorControl& sensor, const QString& settingsFile, const QString& resultsFile)
{
    // Opened as it is, without a board reset or a drain.
    sensor.openDevice();
    if (sensor.hasError()) {
        std::cerr << "Error: Could not connect to sensor." << std::endl;
        return 1;
    }

    // A missing or unreadable file yields the defaults of loadSettings.
    SettingsFile settings(settingsFile);
    sensor.loadSettings(settings);

    std::vector<uint32_t> data;
    const RunResult run = sensor.acquire(data, kHeadlessTimeoutMs);
    if (!run.complete()) {
        // acquire has named a refused or short run (and the link its own
        // failure); only a link lost after the last word needs a line here.
        if (!run.refused && run.received == run.wanted)
            std::cerr << "Error: Connection to sensor lost." << std::endl;
        return 1;
    }

    const bool binary = settings.value("Acquisition/Binary", false).toBool();
    if (!writeRunFile(resultsFile, data, binary)) {
        std::cerr << "Error: Could not write results to "
                  << QDir::toNativeSeparators(resultsFile).toLocal8Bit().constData() << "." << std::endl;
        return 1;
    }
    return 0;
}
