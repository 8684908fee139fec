/*
 * Starts the simulate script for one program as a child process, with the system environment plus
 * BUILD_DIR, the offscreen platform and the caller's knobs. It waits up to two minutes and
 * collects the exit code and both output streams into a ProgramRun. A run that does not end
 * normally in time is killed and reported as unfinished, with exit code -1.
 */
#include "programrun.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Generous: a loaded machine makes a run slower, and only a program that
// never ends is cut here.
constexpr int kRunDeadlineMs = 120000;

}  // namespace

ProgramRun runSimulated(const SimulatedProgram& program, const QString& workDir,
                        const QStringList& arguments, const QStringList& knobs,
                        const QStringList& prefix)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), program.buildDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& knob : knobs)
        env.insert(knob.section('=', 0, 0), knob.section('=', 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    QStringList command = prefix + QStringList{program.script, program.name} + arguments;
    // The first word of prefix, or the script when prefix is empty, becomes the program and the
    // rest its arguments.
    const QString executable = command.takeFirst();
    process.start(executable, command);
    ProgramRun run;
    // A run that cannot start keeps every default: unfinished, -1 and no output.
    if (!process.waitForStarted())
        return run;
    // A crash counts as unfinished, just as running past the deadline does.
    run.finished = process.waitForFinished(kRunDeadlineMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = run.finished ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}
