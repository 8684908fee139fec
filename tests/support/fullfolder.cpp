#include "fullfolder.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

const char fillerName[] = ".filler";

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

}  // namespace

FullFolder::FullFolder()
{
#ifdef Q_OS_LINUX
    // 256 KiB: room for the older files of a test, and little to fill.
    if (dir.isValid())
        mounted = runs("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", dir.path()});
#endif
}

FullFolder::~FullFolder()
{
    if (mounted)
        runs("umount", {dir.path()});
}

bool FullFolder::put(const QString& name, const QByteArray& contents)
{
    QFile file(filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(contents) == contents.size() && file.flush();
}

void FullFolder::fill(qint64 leaveBytes)
{
    if (!mounted)
        return;
    QFile filler(filePath(fillerName));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    // Page by page, then byte by byte: the last partial page counts too.
    // Bounded: a file system that takes more than its size is not the one
    // mounted, and the folder is then taken as not full.
    const QByteArray page(4096, 'f');
    int pages = 0;
    while (pages < 1024 && filler.write(page) == page.size())
        ++pages;
    filler.unsetError();
    int bytes = 0;
    while (bytes < 4096 && filler.write("f", 1) == 1)
        ++bytes;
    full = pages < 1024 && bytes < 4096;
    if (full && leaveBytes > 0)
        filler.resize(std::max<qint64>(0, filler.size() - leaveBytes));
    filler.close();
}

QStringList FullFolder::entries() const
{
    QStringList names = QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                               | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(fillerName);
    return names;
}

QStringList FullFolder::commandPrefix() const
{
    if (full)
        return {};
    return {"bash", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$@\"", "bash"};
}
