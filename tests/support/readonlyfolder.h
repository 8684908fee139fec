// A folder on a read-only file system, for the tests of writes that must
// name "Read-only file system". Where the test may mount (root on Linux) a
// temporary folder is bound onto itself and remounted read-only once its
// files are in place; elsewhere isReadOnly() is false and the test skips.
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
    // True once makeReadOnly() has mounted the folder read-only.
    bool isReadOnly() const { return readOnly; }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    // Creates name with contents; call before makeReadOnly().
    bool put(const QString& name, const QByteArray& contents);
    // Binds the folder onto itself, read-only (nothing without a mount).
    void makeReadOnly();

private:
    QTemporaryDir dir;
    bool mounted = false;
    bool readOnly = false;
};
