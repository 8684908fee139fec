// The shared library's knobs: SimConfig filled from CAMSIM_* environment
// variables (the list is at the top of simenv.cpp), and the trace file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace sim {

struct SimEnvironment {
    SimConfig config;
    std::string traceFile;      // CAMSIM_TRACE: where libusb_exit writes the trace
};

using Setting = std::pair<std::string, std::string>;   // name, value

// Applies the CAMSIM_* settings to env; names without the CAMSIM_ prefix are
// not the simulator's and are skipped. On an unknown CAMSIM_ name or a value
// that does not parse, returns false with error set to the one line to
// print, and env is left partly filled.
bool parseSimSettings(const std::vector<Setting>& settings, SimEnvironment& env, std::string& error);

// The program an executable file name stands for (Auto for any other name).
Program programFromExecutable(const std::string& path);

// The shared library's first libusb_init: reads the process environment,
// derives Auto from the executable, switches to the wall clock and resets
// the board. Returns 0, or prints the parse error and returns
// ErrorInvalidParam; later calls after a success do nothing.
int configureFromEnvironment();

// Writes the whole trace to CAMSIM_TRACE's file, if one was given.
void writeTraceFile();

}  // namespace sim
