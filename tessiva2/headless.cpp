#include "headless.h"

#include <iostream>
#include <string>
#include <vector>

#include <QDir>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "filewriter.h"
#include "linkoperation.h"
#include "pathcheck.h"
#include "runfile.h"
#include "sensorcontrol.h"
#include "settingsfile.h"

namespace {

// The line that says the run goes on with the defaults of loadSettings,
// for a file that was read but holds neither of the run's groups (an empty
// file, another program's settings, text that is no INI file); empty when
// it holds one of them.
std::string defaultsLine(const QString& fileName, const QSettings& settings)
{
    const QStringList groups = settings.childGroups();
    if (groups.contains("Acquisition") || groups.contains("Trigger"))
        return std::string();
    return "Settings file " + quotedPath(fileName).toStdString()
           + " holds no Acquisition or Trigger settings: the run uses the defaults.";
}

// The one line of a results file that was not or would not be written.
void reportResultsNotWritten(const QString& resultsFile, const QString& cause)
{
    std::cerr << "Error: Could not write results to "
              << QDir::toNativeSeparators(resultsFile).toLocal8Bit().constData() << ": "
              << cause.toLocal8Bit().constData() << "." << std::endl;
}

}  // namespace

int runHeadless(SensorControl& sensor, const QString& settingsFile, const QString& resultsFile)
{
    // A mistyped -s must not pass for a run with the defaults, and a named
    // pipe or a device must not hold the run until another process writes.
    BoundedSettingsFile stored(settingsFile);
    if (!stored.problem().isEmpty()) {
        std::cerr << "Error: " << stored.problem().toStdString() << std::endl;
        return 1;
    }
    QSettings& settings = stored.settings();

    // A results file that cannot be written would be found out only after
    // the run: the board is not touched for a run whose data would be lost.
    const QString unwritable = writeTargetCause(resultsFile);
    if (!unwritable.isEmpty()) {
        reportResultsNotWritten(resultsFile, unwritable);
        return 1;
    }

    // Opened as it is, without a board reset or a drain.
    sensor.openDevice();
    if (sensor.hasError()) {
        std::cerr << "Error: Could not connect to sensor." << std::endl;
        return 1;
    }

    // The whole run is one operation: after an exchange that failed, or
    // input dropped between two requests or left over at the end, the
    // answers may be earlier requests' and nothing read is data.
    LinkOperation op(sensor);
    const std::string defaults = defaultsLine(settingsFile, settings);
    if (!defaults.empty())
        std::cerr << defaults << std::endl;
    sensor.loadSettings(op, settings);
    // Settings the board did not take would make the run another one than
    // the file asks for: it is not started.
    if (op.failed()) {
        std::cerr << "Error: The sensor was not configured (" << op.cause() << "); no run started."
                  << std::endl;
        return 1;
    }

    std::vector<uint32_t> data;
    RunResult run = sensor.acquire(op, data, kHeadlessTimeoutMs);
    run.endOperation(op);
    if (!run.complete()) {
        // acquire has named a refused or short run; a short count on a
        // healthy link says itself that words were missing. Any other
        // failure (a blocked or lost link, answers out of step though they
        // came whole) is named here.
        if (!run.refused && !run.wordsMissing())
            std::cerr << "Error: The run failed (" << run.cause << ")." << std::endl;
        return 1;
    }

    const bool binary = settings.value("Acquisition/Binary", false).toBool();
    const QString cause = writeRunFile(resultsFile, data, binary);
    if (!cause.isEmpty()) {
        reportResultsNotWritten(resultsFile, cause);
        return 1;
    }
    return 0;
}
