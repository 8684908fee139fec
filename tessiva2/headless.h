// The headless run of Tessiva2: connect, program the device from the
// settings file, acquire once, write the run data file. No window, no event
// loop. Messages go to standard error, one line each.
#pragma once

class QString;
class SensorControl;

constexpr unsigned kHeadlessTimeoutMs = 5000;

// Returns the process exit code: 0, whether the run succeeded or not. No
// results file is written when the device cannot be opened or the run was
// refused as too large.
int runHeadless(SensorControl& sensor, const QString& settingsFile, const QString& resultsFile);
