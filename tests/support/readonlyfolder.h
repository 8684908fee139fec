// A folder on a read-only file system, for the tests of writes the system
// refuses with its own "Read-only file system". Where the test may mount
// (root on Linux) the folder is bind-mounted read-only onto itself once its
// files are in place; elsewhere (CI runners that forbid mounts) isReadOnly()
// is false and the tests that need it skip, saying why.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class ReadOnlyFolder {
public:
    ReadOnlyFolder() = default;
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool isValid() const { return dir.isValid(); }
    // True once seal() has made the folder read-only.
    bool isReadOnly() const { return readOnly; }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    // Creates name with contents; call before seal().
    bool put(const QString& name, const QByteArray& contents);
    // Mounts the folder read-only onto itself (nothing without a mount).
    void seal();

private:
    QTemporaryDir dir;
    bool mounted = false;
    bool readOnly = false;
};
