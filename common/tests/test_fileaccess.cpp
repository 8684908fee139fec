// The one file writer and the check of a path before it is opened: a write
// replaces the target only when whole, a failed one leaves an older file
// byte for byte and nothing beside it, and nothing that is not a regular
// file is opened, so no call waits on another process.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include "filewriter.h"
#include "fullfolder.h"
#include "namedpipe.h"
#include "readonlyfolder.h"
#include "pathcheck.h"

namespace {

QByteArray contents(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void makeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

class TestFileAccess : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void cleanup() { failNextWritesForTesting(0, QString()); }

    void replacesTheFileWhole()
    {
        makeFile(path("a.txt"), QByteArray(5000, 'o'));
        QCOMPARE(writeWholeFile(path("a.txt"), false, QByteArray("new\n")), QString());
        QCOMPARE(contents(path("a.txt")), QByteArray("new\n"));
        // The content is buffered: many small writes, one file.
        const QString cause = writeFileCause(path("b.txt"), false, [](QIODevice& device) {
            for (int i = 0; i < 100000; ++i)
                if (device.write("7\n", 2) != 2)
                    return false;
            return true;
        });
        QCOMPARE(cause, QString());
        QCOMPARE(QFileInfo(path("b.txt")).size(), qint64(200000));
        QCOMPARE(entries(dir.path()), (QStringList{"a.txt", "b.txt"}));
    }

    // On a full disk (or, where no tmpfs can be mounted, a write made to
    // fail at its end) the older file stays byte for byte and nothing else
    // is left in its folder.
    void failedWriteKeepsTheOlderFile()
    {
        FullFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "older file\n";
        QVERIFY(folder.put("out.txt", older));
        folder.fill();
        if (!folder.isFull())
            qInfo("no tmpfs could be mounted: the writer is made to fail instead");
        // Larger than the device's buffer, and smaller: the second fails
        // only when the buffer goes out at the end.
        for (int bytes : {70000, 100}) {
            if (!folder.isFull())
                failNextWritesForTesting(1, "No space left on device");
            const QString problem = writeWholeFile(folder.filePath("out.txt"), true, QByteArray(bytes, 'n'));
            QCOMPARE(problem, "Could not write \"" + folder.filePath("out.txt") + "\": No space left on device");
            QCOMPARE(contents(folder.filePath("out.txt")), older);
            QCOMPARE(folder.entries(), QStringList{"out.txt"});
        }
        // A file that was not there before is not there after.
        if (!folder.isFull())
            failNextWritesForTesting(1, "No space left on device");
        QVERIFY(!writeWholeFile(folder.filePath("new.txt"), false, QByteArray(70000, 'n')).isEmpty());
        QCOMPARE(folder.entries(), QStringList{"out.txt"});
    }

    // A disk that fills after some of the bytes went out: the write returns
    // short without an error of its own, and the line must still give the
    // system's cause rather than a guess.
    void writeStoppedPartWayNamesTheSystemsCause()
    {
        FullFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "older file\n";
        QVERIFY(folder.put("out.dat", older));
        folder.fill(16384);
        if (!folder.isFull())
            QSKIP("no tmpfs could be mounted here");
        // One large block (written straight through) and many small lines
        // (buffered, the failure met when a buffer goes out).
        const QString large = writeWholeFile(folder.filePath("out.dat"), false, QByteArray(200000, 'n'));
        const QString lines = writeWholeFile(folder.filePath("out.dat"), true, [](QIODevice& device) {
            for (int i = 0; i < 50000; ++i)
                if (device.write("1234\n", 5) != 5)
                    return false;
            return true;
        });
        for (const QString& problem : {large, lines}) {
            QCOMPARE(problem, "Could not write \"" + folder.filePath("out.dat") + "\": No space left on device");
            QCOMPARE(contents(folder.filePath("out.dat")), older);
            QCOMPARE(folder.entries(), QStringList{"out.dat"});
        }
    }

    void contentThatWasRefusedKeepsTheOlderFile()
    {
        makeFile(path("keep.txt"), "kept\n");
        const QString problem = writeWholeFile(path("keep.txt"), false, [](QIODevice& device) {
            device.write("half");
            return false;
        });
        QCOMPARE(problem, "Could not write \"" + path("keep.txt") + "\": not all data were written");
        QCOMPARE(contents(path("keep.txt")), QByteArray("kept\n"));
    }

    // What is no regular file is refused before anything is opened; the
    // call returns at once instead of waiting for a writer of the pipe.
    // Every path the writer is given lies in the test's own folder: a
    // writer that lost its check would replace only the test's stand-ins.
    void pathsThatAreNoRegularFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("named pipe") << "fifo" << "not a regular file";
        QTest::newRow("socket") << "socket" << "not a regular file";
        QTest::newRow("folder") << "folder" << "Is a directory";
        QTest::newRow("no name") << "" << "No file name specified";
    }
    void pathsThatAreNoRegularFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        if (!QFileInfo::exists(path("fifo")))
            if (!makeNamedPipe(path("fifo")))
                QSKIP("no named pipes here");
        QLocalServer socket;
        QVERIFY(socket.listen(path("socket")));
        QVERIFY(QDir().mkpath(path("folder")));
        const QString file = name.isEmpty() ? name : path(name);

        QCOMPARE(refusedTargetCause(file), cause);
        QCOMPARE(writeTargetCause(file), cause);
        QCOMPARE(writeFileCause(file, true, [](QIODevice& d) { return d.write("x") == 1; }), cause);
        QCOMPARE(isSpecialFile(file), cause == "not a regular file");
        if (isSpecialFile(file)) {
            QCOMPARE(specialFileProblem(file), "\"" + file + "\" is not a regular file");
            QCOMPARE(settingsFileProblem(file),
                     "Settings file cannot be read: \"" + file + "\" is not a regular file");
        }
        QVERIFY(QFileInfo(path("folder")).isDir());
        QVERIFY(QDir(path("folder")).isEmpty());
    }

    // A device is refused by the check the writer makes before it opens
    // anything; the writer itself is never pointed at one, so that a writer
    // that lost the check cannot put a file in place of the machine's device.
    void devicesAreRefusedBeforeAnythingIsOpened()
    {
        const QString device = QStringLiteral("/dev/null");
        if (!QFileInfo::exists(device))
            QSKIP("no /dev/null here");
        QCOMPARE(refusedTargetCause(device), QString("not a regular file"));
        QCOMPARE(writeTargetCause(device), QString("not a regular file"));
        QVERIFY(isSpecialFile(device));
        QCOMPARE(specialFileProblem(device), QString("\"/dev/null\" is not a regular file"));
    }

    // The folder a file would go into, checked before work whose result
    // would be lost, in the words the write itself would give.
    void foldersThatCannotTakeTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing folder") << "missing/out.dat" << "No such file or directory";
        QTest::newRow("a file as folder") << "plain.txt/out.dat" << "Not a directory";
        QTest::newRow("writable folder") << "out.dat" << "";
        QTest::newRow("existing file") << "plain.txt" << "";
    }
    void foldersThatCannotTakeTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        makeFile(path("plain.txt"), "plain\n");
        QCOMPARE(writeTargetCause(path(name)), cause);
        QVERIFY(!QFileInfo::exists(path("out.dat")));
        if (!cause.isEmpty())
            QCOMPARE(writeFileCause(path(name), false, [](QIODevice& d) { return d.write("x") == 1; }),
                     cause);
        QCOMPARE(contents(path("plain.txt")), QByteArray("plain\n"));
    }

    // On a read-only file system the cause is the system's, for a new file
    // and for one that is there (where Qt's own words would be "Existing
    // file ... is not writable"), before the write and from it; the file
    // that is there stays as it was.
    void readOnlyFileSystemIsNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("new file") << "new.txt";
        QTest::newRow("existing file") << "old.txt";
    }
    void readOnlyFileSystemIsNamed()
    {
        QFETCH(QString, name);
        ReadOnlyFolder folder;
        QVERIFY(folder.isValid());
        QVERIFY(folder.put("old.txt", "older\n"));
        folder.seal();
        if (!folder.isReadOnly())
            QSKIP("no read-only bind mount can be made here");
        const QString file = folder.filePath(name);
        const QString cause = QStringLiteral("Read-only file system");
        QCOMPARE(writeTargetCause(file), cause);
        QCOMPARE(writeFileCause(file, false, [](QIODevice& d) { return d.write("x") == 1; }), cause);
        QCOMPARE(writeWholeFile(file, true, QByteArray("x")),
                 "Could not write \"" + file + "\": " + cause);
        QCOMPARE(contents(folder.filePath("old.txt")), QByteArray("older\n"));
        QCOMPARE(entries(folder.path()), QStringList{"old.txt"});
    }

    void settingsFilesThatAreNotRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");   // bytes written first; -1: none
        QTest::addColumn<QString>("line");  // %1: the path
        QTest::newRow("missing") << "missing.ini" << qint64(-1) << "Settings file not found: \"%1\"";
        QTest::newRow("folder") << "folder" << qint64(-1) << "Settings file cannot be read: \"%1\"";
        QTest::newRow("above 1 MiB") << "big.ini" << qint64(1024 * 1024 + 1)
                                     << "Settings file too large: \"%1\" holds more than 1048576 bytes";
        QTest::newRow("1 MiB") << "large.ini" << qint64(1024 * 1024) << "";
        QTest::newRow("empty") << "empty.ini" << qint64(0) << "";
    }
    void settingsFilesThatAreNotRead()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, line);
        QVERIFY(QDir().mkpath(path("folder")));
        if (size >= 0)
            makeFile(path(name), QByteArray(int(size), ';'));
        QCOMPARE(settingsFileProblem(path(name)), line.isEmpty() ? QString() : line.arg(path(name)));
    }
};

QTEST_GUILESS_MAIN(TestFileAccess)
#include "test_fileaccess.moc"
