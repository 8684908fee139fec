#include "headless.h"

#include <iostream>
#include <vector>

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
        return 0;
    }

    // A missing or unreadable file yields the defaults of loadSettings.
    SettingsFile settings(settingsFile);
    sensor.loadSettings(settings);

    std::vector<uint32_t> data;
    sensor.acquire(data, kHeadlessTimeoutMs);
    // Every run has at least its closing word: an empty vector is a run that
    // acquire refused (and reported), and no file is better than an empty one.
    if (data.empty())
        return 0;

    const bool binary = settings.value("Acquisition/Binary", false).toBool();
    writeRunFile(resultsFile, data, binary);
    return 0;
}
