// One built program run to its end through scripts/simulate, on the
// simulated board, the way a user or a script starts it: what it wrote and
// how it ended, for the program tests of every folder.
#pragma once

#include <QString>
#include <QStringList>

// Which program, and where scripts/simulate finds its build.
struct SimulatedProgram {
    QString script;    // scripts/simulate
    QString buildDir;  // BUILD_DIR for the script
    QString name;      // the script's first argument: tessiva, tessiva2, quorrel
};

struct ProgramRun {
    // Ended by itself, normally, before the deadline. A program that does
    // not (a window waiting for its user) is killed.
    bool finished = false;
    // The exit status when finished, else -1.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs "script name arguments" in workDir, offscreen, with the environment
// settings knobs ("NAME=VALUE", set last, so that one may replace the
// platform) and, when prefix is given, through it (prefix + [script, name,
// arguments]).
ProgramRun runSimulated(const SimulatedProgram& program, const QString& workDir,
                        const QStringList& arguments, const QStringList& knobs = {},
                        const QStringList& prefix = {});
