#include "readonlyfolder.h"

#include <QFile>
#include <QProcess>

namespace {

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

void ReadOnlyFolder::seal()
{
#ifdef Q_OS_LINUX
    if (!dir.isValid() || mounted)
        return;
    mounted = runs("mount", {"--bind", dir.path(), dir.path()});
    // A bind mount takes the read-only flag only when mounted again.
    readOnly = mounted && runs("mount", {"-o", "remount,bind,ro", dir.path()});
    // A folder the test process could still write to is not what the
    // tests need: the check is the system's.
    if (readOnly) {
        QFile probe(filePath(".probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            readOnly = false;
        }
    }
#endif
}
