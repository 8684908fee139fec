/*
 * Puts a read-only bind mount of a temporary folder over itself by running the system mount tool,
 * and umount undoes it in the destructor. Files go in with put() before makeReadOnly().
 */
#include "readonlyfolder.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// False unless the tool ends by itself within ten seconds with exit code 0, so a tool that cannot
// start also gives false.
bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

}  // namespace

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (mounted)
        runs("umount", {dir.path()});
}

bool ReadOnlyFolder::put(const QString& name, const QByteArray& contents)
{
    QFile file(filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(contents) == contents.size() && file.flush();
}

void ReadOnlyFolder::makeReadOnly()
{
#ifdef Q_OS_LINUX
    if (!dir.isValid() || mounted)
        return;
    // mounted is kept apart from readOnly so that the destructor still unmounts the bind when the
    // remount fails.
    mounted = runs("mount", {"--bind", dir.path(), dir.path()});
    // A bind mount takes its own flags only on a remount.
    readOnly = mounted && runs("mount", {"-o", "remount,bind,ro", dir.path()});
#endif
}
