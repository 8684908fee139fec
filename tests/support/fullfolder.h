// A folder on a file system with no space left, for the tests of writes
// that fail on a full disk. Where the test may mount one (root on Linux) it
// is a small tmpfs that fill() takes up to its last byte, so the programs
// meet the system's own "No space left on device". Elsewhere (CI runners
// that forbid mounts) it is an ordinary temporary folder and isFull() is
// false: tests in the test process then make the one file writer fail
// instead (failNextWritesForTesting), and a program they start gets a file
// size limit of 0 (commandPrefix(), "File too large"), so that each of its
// writes fails as well.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FullFolder {
public:
    FullFolder();
    ~FullFolder();
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool isValid() const { return dir.isValid(); }
    // True when the folder is a tmpfs of its own that fill() has filled.
    bool isFull() const { return full; }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    // Creates name with contents; call before fill().
    bool put(const QString& name, const QByteArray& contents);
    // Takes every byte left on the file system (nothing without a mount),
    // then gives back about leaveBytes (whole pages), so that a larger write
    // fails part-way, after some of its bytes went out.
    void fill(qint64 leaveBytes = 0);
    // What the folder holds, less the filler, sorted.
    QStringList entries() const;
    // What goes before a program and its arguments so that its writes fail:
    // nothing on a full tmpfs, else a shell that sets a file size limit of 0
    // (the signal of that limit ignored, so writes fail with an error
    // instead of ending the program).
    QStringList commandPrefix() const;

private:
    QTemporaryDir dir;
    bool mounted = false;
    bool full = false;
};
