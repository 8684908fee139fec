// The headless run of Tessiva2: connect, program the device from the
// settings file, acquire once, write the run data file. No window, no event
// loop. Messages go to standard error, one line each.
#pragma once

class QString;
class SensorControl;

constexpr unsigned kHeadlessTimeoutMs = 5000;

// Returns the process exit code: 0 when the results file holds the whole
// run, 1 when the settings file is missing, cannot be read, is no regular
// file or is too large, the device cannot be opened, the link is blocked or
// lost, the run was refused, came back short or its answers were out of
// step (settings and run are one link operation; the results file is then
// neither created nor replaced), or the results file cannot be written
// whole (an older file of that name then stays as it was; a target that
// cannot take it at all, such as a missing folder, a named pipe or a
// read-only file system, is refused before the device is opened). Each failure is
// named on standard error; so is a settings file without the run's groups,
// whose run goes on with the defaults.
int runHeadless(SensorControl& sensor, const QString& settingsFile, const QString& resultsFile);
